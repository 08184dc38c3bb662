// extract-consumer on synthetic backups of several iOS versions and on the
// sample backup, through the real engine: exactly the person's messages in
// the chosen UTC days, in the stage form the host checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/sha256.h"
#include "support/engine_process.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"
#include "third_party_samples.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IosVersion;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

struct Extraction {
    testing::EngineRun run;
    json extract;
    json stage;
    std::set<std::string> entries;  // stage contents, "attachments/<name>" below
};

json request(const std::string& backup, const std::vector<std::string>& channels,
             const std::string& stage, const std::string& start = "", const std::string& end = "",
             bool direct = true, bool group = true,
             const std::string& contact = testing::kPersonE164) {
    json r = {{"backup_path", backup},        {"channels", channels},
              {"contact", contact},           {"include_direct_chats", direct},
              {"include_group_chats", group}, {"whatsapp_android_exports", json::array()},
              {"workspace_dir", stage}};
    if (!start.empty()) r["start"] = start;
    if (!end.empty()) r["end"] = end;
    return r;
}

Extraction extract(const json& req, const fs::path& stage) {
    Extraction out;
    out.run = testing::run_engine("extract-consumer", req);
    for (const auto& entry : fs::recursive_directory_iterator(stage)) {
        out.entries.insert(fs::relative(entry.path(), stage).string());
    }
    if (fs::exists(stage / "extract.json")) out.extract = json::parse(read(stage / "extract.json"));
    if (fs::exists(stage / "consumer_stage.json")) {
        out.stage = json::parse(read(stage / "consumer_stage.json"));
    }
    return out;
}

const json* find_message(const json& extract, const std::string& id) {
    for (const auto& channel : extract["channels"]) {
        for (const auto& c : channel["conversations"]) {
            for (const auto& m : c["messages"]) {
                if (m["id"] == id) return &m;
            }
        }
    }
    return nullptr;
}

std::vector<std::string> texts(const json& extract) {
    std::vector<std::string> out;
    for (const auto& channel : extract["channels"]) {
        for (const auto& c : channel["conversations"]) {
            for (const auto& m : c["messages"]) out.push_back(m["text"]);
        }
    }
    return out;
}

void expect_counts_agree(const Extraction& e) {
    const auto& result = e.run.reply["result"];
    for (const char* key :
         {"channel_count", "conversation_count", "message_count", "attachment_count"}) {
        EXPECT_EQ(result[key], e.stage[key]) << key;
        EXPECT_EQ(result[key], e.extract["counts"][key]) << key;
    }
    EXPECT_EQ(e.stage["attachments"].size(), result["attachment_count"].get<std::size_t>());
    EXPECT_EQ(e.stage["schema"], "palvatrenook_consumer_stage_v1");
    EXPECT_EQ(e.stage["status"], "complete");
    EXPECT_EQ(result["signature_count"], 0);
    EXPECT_EQ(result["bundle_zip_exists"], false);
}

class SmsAcrossVersions : public ::testing::TestWithParam<IosVersion> {};

TEST_P(SmsAcrossVersions, person_in_range_with_both_handles_and_the_group) {
    testing::TempFolder temp;
    testing::IosBackupFixture fixture(temp.path() / "backup", GetParam());
    testing::build_standard_backup(fixture, false);
    fixture.finish();
    auto counts = testing::standard_sms_counts(GetParam());

    struct Case {
        std::string start, end;
        int messages;
    };
    const Case cases[] = {
        {testing::kRangeStart, testing::kRangeEnd, counts.sms_in_range},
        {"", "", counts.sms_all},
        {"2030-01-01", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + ".." + c.end);
        testing::PrivateStage stage;
        auto e = extract(
            request((temp.path() / "backup").string(), {"sms_ios"}, stage.text(), c.start, c.end),
            stage.path());
        ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
        EXPECT_TRUE(e.run.err.empty());
        expect_counts_agree(e);
        EXPECT_EQ(e.run.reply["result"]["message_count"], c.messages);
        if (c.messages == 0) continue;
        EXPECT_EQ(e.run.reply["result"]["conversation_count"], counts.sms_conversations);
        auto all = texts(e.extract);
        std::set<std::string> seen(all.begin(), all.end());
        for (const char* t : {"first of the day", "from the attributed body", "last of the range",
                              "hello family", "see attached", "from her e-mail"}) {
            EXPECT_TRUE(seen.count(t)) << t;
        }
        for (const char* t : {"not the person", "not the person's group"}) {
            EXPECT_FALSE(seen.count(t)) << t;
        }
        bool ranged = !c.start.empty();
        EXPECT_EQ(seen.count("the day before"), ranged ? 0u : 1u);
        EXPECT_EQ(seen.count("the day after"), ranged ? 0u : 1u);
        EXPECT_EQ(e.run.reply["result"]["attachment_count"], 2);
    }
}

TEST_P(SmsAcrossVersions, message_details_survive_into_extract_json) {
    testing::TempFolder temp;
    testing::IosBackupFixture fixture(temp.path() / "backup", GetParam());
    testing::build_standard_backup(fixture, false);
    fixture.finish();
    testing::PrivateStage stage;
    auto e = extract(request((temp.path() / "backup").string(), {"sms_ios"}, stage.text()),
                     stage.path());
    ASSERT_EQ(e.run.exit_code, 0) << e.run.out;

    // The stage holds only what the host allows.
    for (const auto& entry : e.entries) {
        bool allowed = entry == "extract.json" || entry == "consumer_stage.json" ||
                       entry == "attachments" ||
                       (entry.rfind("attachments/", 0) == 0 && entry.size() == 12 + 64 + 5);
        EXPECT_TRUE(allowed) << entry;
    }
    const std::string heic = sha256_hex("heic image bytes") + ".heic";
    EXPECT_TRUE(e.entries.count("attachments/" + heic));
    EXPECT_EQ(read(stage.path() / "attachments" / heic), "heic image bytes");

    EXPECT_EQ(e.extract["contact_name"], "Alice Example");
    const json* first = find_message(e.extract, "sms_ios:1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ((*first)["direction"], "received");
    EXPECT_EQ((*first)["sender"], "contact");
    EXPECT_EQ((*first)["time_utc"], "2024-03-01T00:00:00.000Z");
    if (GetParam() != IosVersion::ios6 && GetParam() != IosVersion::ios9) {
        ASSERT_EQ((*first)["reactions"].size(), 1u);
        EXPECT_EQ((*first)["reactions"][0]["kind"], "loved");
        EXPECT_EQ((*first)["reactions"][0]["sender"], "self");
        EXPECT_EQ(find_message(e.extract, "sms_ios:12"), nullptr);
    }
    const json* attributed = find_message(e.extract, "sms_ios:2");
    ASSERT_NE(attributed, nullptr);
    EXPECT_EQ((*attributed)["direction"], "sent");
    EXPECT_EQ((*attributed)["sender"], "self");

    const json* photo = find_message(e.extract, "sms_ios:10");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ((*photo)["text"], "");
    ASSERT_EQ((*photo)["attachments"].size(), 1u);
    EXPECT_EQ((*photo)["attachments"][0]["stage_name"], heic);
    EXPECT_EQ((*photo)["attachments"][0]["missing"], false);
    const json* missing = find_message(e.extract, "sms_ios:11");
    ASSERT_NE(missing, nullptr);
    ASSERT_EQ((*missing)["attachments"].size(), 1u);
    EXPECT_EQ((*missing)["attachments"][0]["missing"], true);
    EXPECT_TRUE((*missing)["attachments"][0]["stage_name"].is_null());
    EXPECT_EQ((*missing)["attachments"][0]["original_name"], "clip.mov");

    const json* group = find_message(e.extract, "sms_ios:6");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ((*group)["sender"], "h3");
    bool group_found = false;
    for (const auto& c : e.extract["channels"][0]["conversations"]) {
        if (c["kind"] == "group") {
            group_found = true;
            // iOS 6 kept no chat names.
            if (GetParam() != IosVersion::ios6) {
                EXPECT_EQ(c["title"], "Family");
            }
            EXPECT_EQ(c["participants"].size(), 2u);
        }
    }
    EXPECT_TRUE(group_found);

    if (GetParam() == IosVersion::ios16) {
        const json* edited = find_message(e.extract, "sms_ios:13");
        ASSERT_NE(edited, nullptr);
        EXPECT_EQ((*edited)["edited"], true);
        const json* unsent = find_message(e.extract, "sms_ios:14");
        ASSERT_NE(unsent, nullptr);
        EXPECT_EQ((*unsent)["unsent"], true);
        EXPECT_EQ((*unsent)["text"], "");
    }
    // Messages of each conversation are in time order.
    for (const auto& c : e.extract["channels"][0]["conversations"]) {
        std::int64_t last = INT64_MIN;
        for (const auto& m : c["messages"]) {
            EXPECT_GE(m["time_utc_ms"].get<std::int64_t>(), last);
            last = m["time_utc_ms"];
        }
    }
    const auto& trace = e.run.reply["result"]["consumer_diagnostics"];
    EXPECT_EQ(trace["backup_encryption"], "unencrypted");
    EXPECT_EQ(trace["source_checks"]["protected_snapshot_verified"], "passed");
    EXPECT_LE(trace["history"].size(), 24u);
}

INSTANTIATE_TEST_SUITE_P(Ios, SmsAcrossVersions,
                         ::testing::Values(IosVersion::ios6, IosVersion::ios9, IosVersion::ios10,
                                           IosVersion::ios11, IosVersion::ios16));

// Messages no chat lists still belong to the person when her handle sent
// them: they join the direct conversation in time order, reactions included,
// while her messages that another chat lists, and unlisted messages of other
// people, stay out.
TEST(SmsIos, messages_no_chat_lists_come_in_through_her_handle) {
    testing::TempFolder temp;
    testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
    std::int64_t her = fixture.add_handle(testing::kPersonE164);
    std::int64_t other = fixture.add_handle("+14155550199");
    std::int64_t her_chat = fixture.add_chat(45, testing::kPersonE164, {her});
    std::int64_t other_chat = fixture.add_chat(45, "+14155550199", {other});
    struct Row {
        const char* guid;
        const char* text;
        std::int64_t handle;
        int minute;
        std::vector<std::int64_t> chats;
        std::int64_t reaction = 0;
        const char* target = "";
    };
    // Row order differs from time order on purpose.
    const Row rows[] = {
        {"G-CHAT", "in her chat", her, 20, {her_chat}},
        {"G-LATE", "unlisted, later", her, 30, {}},
        {"G-EARLY", "unlisted, earlier", her, 10, {}},
        {"G-ELSEWHERE", "her handle in another chat", her, 15, {other_chat}},
        {"G-OTHER", "unlisted, someone else", other, 25, {}},
        {"G-LOVE", "", her, 40, {}, 2000, "p:0/G-EARLY"},
    };
    for (const auto& r : rows) {
        testing::FixtureMessage m;
        m.guid = r.guid;
        m.text = r.text;
        m.handle = r.handle;
        m.utc_ms = testing::utc_ms(testing::kRangeStart, 12, r.minute);
        m.chats = r.chats;
        m.associated_type = r.reaction;
        m.associated_guid = r.target;
        fixture.add_message(m);
    }
    fixture.finish();
    testing::PrivateStage stage;
    auto e = extract(request((temp.path() / "backup").string(), {"sms_ios"}, stage.text()),
                     stage.path());
    ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
    expect_counts_agree(e);
    EXPECT_EQ(texts(e.extract),
              (std::vector<std::string>{"unlisted, earlier", "in her chat", "unlisted, later"}));
    const auto& messages = e.extract["channels"][0]["conversations"][0]["messages"];
    ASSERT_EQ(messages.size(), 3u);
    ASSERT_EQ(messages[0]["reactions"].size(), 1u);
    EXPECT_EQ(messages[0]["reactions"][0]["kind"], "loved");
    EXPECT_EQ(messages[0]["reactions"][0]["sender"], "contact");
}

TEST(WhatsAppIos, direct_and_group_chats_by_flag) {
    testing::TempFolder temp;
    testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
    testing::build_standard_backup(fixture, true);
    fixture.finish();
    struct Case {
        bool direct, group;
        int conversations, messages, attachments;
    };
    const Case cases[] = {
        {true, false, testing::kWhatsAppDirectConversations, testing::kWhatsAppDirectMessages, 1},
        {false, true, 1, testing::kWhatsAppGroupMessages, 0},
        {true, true, testing::kWhatsAppDirectConversations + 1,
         testing::kWhatsAppDirectMessages + testing::kWhatsAppGroupMessages, 1},
        {false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.direct) + std::to_string(c.group));
        testing::PrivateStage stage;
        auto e = extract(request((temp.path() / "backup").string(), {"whatsapp_ios"}, stage.text(),
                                 testing::kRangeStart, testing::kRangeEnd, c.direct, c.group),
                         stage.path());
        ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
        expect_counts_agree(e);
        EXPECT_EQ(e.run.reply["result"]["conversation_count"], c.conversations);
        EXPECT_EQ(e.run.reply["result"]["message_count"], c.messages);
        EXPECT_EQ(e.run.reply["result"]["attachment_count"], c.attachments);
        auto all = texts(e.extract);
        EXPECT_EQ(std::count(all.begin(), all.end(), "bob alone"), 0);
        EXPECT_EQ(std::count(all.begin(), all.end(), "bob's group"), 0);
        if (c.direct) {
            EXPECT_EQ(std::count(all.begin(), all.end(), "lid hello"), 1);
        }
    }
}

TEST(WhatsAppIos, both_channels_together) {
    testing::TempFolder temp;
    testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios11);
    testing::build_standard_backup(fixture, true);
    fixture.finish();
    testing::PrivateStage stage;
    auto e = extract(request((temp.path() / "backup").string(), {"sms_ios", "whatsapp_ios"},
                             stage.text(), testing::kRangeStart, testing::kRangeEnd),
                     stage.path());
    ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
    expect_counts_agree(e);
    EXPECT_EQ(e.run.reply["result"]["channel_count"], 2);
    EXPECT_EQ(e.run.reply["result"]["message_count"],
              testing::standard_sms_counts(IosVersion::ios11).sms_in_range +
                  testing::kWhatsAppDirectMessages + testing::kWhatsAppGroupMessages);
}

TEST(SampleBackup, is_read_and_its_whatsapp_messages_found) {
    PV_SAMPLE_OR_SKIP(sample_dir, "ios/mvt_ios_backup");
    const std::string sample = sample_dir.string();
    std::set<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(sample)) before.insert(entry.path());
    testing::PrivateStage stage;
    auto e = extract(request(sample, {"sms_ios", "whatsapp_ios"}, stage.text(), "", "", true, true,
                             "+14155550100"),
                     stage.path());
    ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
    EXPECT_TRUE(e.run.err.empty());
    expect_counts_agree(e);
    auto all = texts(e.extract);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Hi"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Check https://example.org/news"), 1);
    // Manifest.plist is absent from this sample: the verdict stays unknown.
    EXPECT_EQ(e.run.reply["result"]["consumer_diagnostics"]["backup_encryption"], "unknown");
    std::set<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(sample)) after.insert(entry.path());
    EXPECT_EQ(before, after);  // nothing written beside the databases

    // Its single SMS comes from a handle sms.db does not list: found through
    // no number, and the database still reads cleanly.
    testing::PrivateStage sms_stage;
    auto sms =
        extract(request(sample, {"sms_ios"}, sms_stage.text(), "", "", true, true, "+14155550100"),
                sms_stage.path());
    ASSERT_EQ(sms.run.exit_code, 0) << sms.run.out;
    EXPECT_EQ(sms.run.reply["result"]["message_count"], 0);
}

}  // namespace
}  // namespace pv::engine
