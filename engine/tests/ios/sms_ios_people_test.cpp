// sms.db handles through the real engine: one person is one participant of a
// group however many handles spell her number, and handles longer than any
// number cost no more than their length.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/engine_process.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IosVersion;

json extract(const fs::path& backup, const testing::PrivateStage& stage) {
    const json request = {
        {"backup_path", backup.string()},  {"channels", {"sms_ios"}},
        {"contact", testing::kPersonE164}, {"include_direct_chats", true},
        {"include_group_chats", true},     {"whatsapp_android_exports", json::array()},
        {"workspace_dir", stage.text()}};
    const auto run = testing::run_engine("extract-consumer", request);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    std::ifstream in(stage.path() / "extract.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return run.exit_code == 0 ? json::parse(text.str()) : json();
}

TEST(SmsIosPeople, a_group_has_one_participant_per_person_whatever_her_handles) {
    testing::TempFolder temp;
    testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
    const std::vector<std::int64_t> her = {fixture.add_handle(testing::kPersonE164, "iMessage"),
                                           fixture.add_handle("(415) 555-0100", "SMS"),
                                           fixture.add_handle("415.555.0100", "SMS")};
    const std::vector<std::int64_t> friend_handles = {
        fixture.add_handle("+14155550199", "iMessage"), fixture.add_handle("415-555-0199", "SMS")};
    std::vector<std::int64_t> members = {her[0], her[1], friend_handles[0], friend_handles[1]};
    const std::int64_t group = fixture.add_chat(43, "chat42", members, "Book club");
    int minute = 0;
    for (auto handle : {her[0], her[1], her[2], friend_handles[0], friend_handles[1]}) {
        testing::FixtureMessage m;
        m.guid = "G-" + std::to_string(minute);
        m.text = "hello " + std::to_string(minute);
        m.handle = handle;
        m.service = handle == her[0] || handle == friend_handles[0] ? "iMessage" : "SMS";
        m.utc_ms = testing::utc_ms(testing::kRangeStart, 12, minute++);
        m.chats = {group};
        fixture.add_message(m);
    }
    fixture.finish();
    testing::PrivateStage stage;
    const json extract_json = extract(temp.path() / "backup", stage);
    ASSERT_TRUE(extract_json.is_object());
    const auto& conversations = extract_json["channels"][0]["conversations"];
    ASSERT_EQ(conversations.size(), 1u) << conversations.dump();
    const auto& chat = conversations[0];
    ASSERT_EQ(chat["participants"].size(), 2u) << chat["participants"].dump();
    std::set<std::string> ids;
    for (const auto& p : chat["participants"]) ids.insert(p["id"]);
    std::vector<std::string> senders;
    for (const auto& m : chat["messages"]) senders.push_back(m["sender"]);
    ASSERT_EQ(senders.size(), 5u);
    for (const auto& s : senders) EXPECT_EQ(ids.count(s), 1u) << s;
    EXPECT_EQ(senders[0], senders[1]);
    EXPECT_EQ(senders[1], senders[2]);
    EXPECT_EQ(senders[3], senders[4]);
    EXPECT_NE(senders[0], senders[3]);
}

TEST(SmsIosPeople, handles_longer_than_any_number_cost_little) {
    // libphonenumber's time grows with the square of the text: each of these
    // handles took over a minute there.
    testing::TempFolder temp;
    testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
    const std::int64_t her = fixture.add_handle(testing::kPersonE164);
    for (int i = 0; i < 15; ++i) {
        fixture.add_handle((i % 2 ? "+" : "") +
                           std::string(100000, static_cast<char>('1' + i % 9)));
    }
    const std::int64_t chat = fixture.add_chat(45, testing::kPersonE164, {her});
    testing::FixtureMessage m;
    m.guid = "G-1";
    m.text = "still read";
    m.handle = her;
    m.utc_ms = testing::utc_ms(testing::kRangeStart, 12);
    m.chats = {chat};
    fixture.add_message(m);
    fixture.finish();
    testing::PrivateStage stage;
    const json extract_json = extract(temp.path() / "backup", stage);
    ASSERT_TRUE(extract_json.is_object());
    EXPECT_EQ(extract_json["counts"]["message_count"], 1);
}

}  // namespace
}  // namespace pv::engine
