// A few messages of an iPhone backup that carry, besides their texts, more
// than one PDF can show (earlier versions, an attachment's name, a member's
// address or name, each given again and again) are refused while they are
// read, and nothing is staged.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "model/display_name.h"
#include "support/ios_extraction.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using testing::IosBackupFixture;
using testing::IosVersion;

// One more than a megabyte: 65 of them pass the limit.
const std::string kMegabyte((1 << 20) + 1, 'n');
constexpr int kTimes = 70;

void big_endian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// message_summary_info whose "ec" lists one earlier version `times` times: a
// binary property list names one object wherever it is used, so a list of
// one version's size holds it again and again.
std::string summary_repeating(const std::string& version_text, int times) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    auto object = [&](const std::string& bytes) {
        offsets.push_back(out.size());
        out += bytes;
    };
    std::string typedstream = testing::typedstream_blob(version_text);
    object("\xD1\x01\x02");  // 0: {"ec": 2}
    object(
        "\x52"
        "ec");               // 1
    object("\xD1\x03\x04");  // 2: {"0": 4}
    object(
        "\x51"
        "0");                        // 3
    std::string array = "\xAF\x10";  // 4: [5, 5, ...]
    array.push_back(static_cast<char>(times));
    array += std::string(static_cast<std::size_t>(times), '\x05');
    object(array);
    object("\xD2\x06\x07\x08\x09");  // 5: {"t": 8, "d": 9}
    object("\x51t");                 // 6
    object(
        "\x51"
        "d");                       // 7
    std::string data = "\x4F\x12";  // 8: the typedstream
    big_endian(data, typedstream.size(), 4);
    object(data + typedstream);
    std::string real = "\x23";  // 9: seconds since 2001
    big_endian(real, 0x41C4DD1A00000000ull, 8);
    object(real);
    std::uint64_t table = out.size();
    for (auto at : offsets) big_endian(out, at, 4);
    out += std::string(6, '\0');
    out += "\x04\x01";
    big_endian(out, offsets.size(), 8);
    big_endian(out, 0, 8);
    big_endian(out, table, 8);
    return out;
}

testing::FixtureMessage from_her(std::int64_t handle, std::int64_t chat, int i) {
    testing::FixtureMessage m;
    m.guid = "G" + std::to_string(i);
    m.text = "message " + std::to_string(i);
    m.handle = handle;
    m.utc_ms = testing::utc_ms(testing::kRangeStart, 9, 0, i);
    m.chats = {chat};
    return m;
}

TEST(MessageBudgetIos, what_messages_carry_beside_their_texts_is_counted) {
    struct Case {
        const char* name;
        std::function<void(IosBackupFixture&)> build;
        std::function<void(const fs::path&)> alter;
        std::vector<std::string> channels;
    };
    const Case cases[] = {
        {"sms.db: earlier versions of two edited messages",
         [](IosBackupFixture& f) {
             auto her = f.add_handle(testing::kPersonE164);
             auto chat = f.add_chat(45, testing::kPersonE164, {her});
             for (int i = 1; i <= 2; ++i) {
                 auto m = from_her(her, chat, i);
                 m.edited_utc_ms = m.utc_ms + 1000;
                 m.summary_info = summary_repeating(kMegabyte, kTimes / 2);
                 f.add_message(m);
             }
         },
         nullptr,
         {"sms_ios"}},
        {"sms.db: one attachment joined to a message again and again",
         [](IosBackupFixture& f) {
             auto her = f.add_handle(testing::kPersonE164);
             auto chat = f.add_chat(45, testing::kPersonE164, {her});
             auto m = from_her(her, chat, 1);
             m.attachments = {{"~/Library/SMS/Attachments/00/00/A/IMG.JPG", kMegabyte, "image/jpeg",
                               std::nullopt}};
             f.add_message(m);
         },
         [](const fs::path& backup) {
             testing::alter_database(
                 testing::stored_file(backup, "HomeDomain", "Library/SMS/sms.db"),
                 "CREATE TABLE j AS SELECT * FROM message_attachment_join;"
                 "DROP TABLE message_attachment_join;"
                 "ALTER TABLE j RENAME TO message_attachment_join;"
                 "WITH RECURSIVE c(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                     std::to_string(kTimes) +
                     ") INSERT INTO message_attachment_join SELECT j.* FROM "
                     "message_attachment_join j, c;");
         },
         {"sms_ios"}},
        {"sms.db: a member's address in group after group",
         [](IosBackupFixture& f) {
             auto her = f.add_handle(testing::kPersonE164);
             auto other = f.add_handle(kMegabyte);
             for (int i = 1; i <= kTimes; ++i) {
                 auto chat = f.add_chat(43, "chat" + std::to_string(i), {her, other});
                 f.add_message(from_her(her, chat, i));
             }
         },
         nullptr,
         {"sms_ios"}},
        // A name is cut to what can be shown, so it takes many more messages.
        {"WhatsApp: a member's name on each of their messages",
         [](IosBackupFixture& f) {
             f.add_whatsapp_session(1, "120363000000000001@g.us", "Group", 1);
             f.add_whatsapp_member(1, 1, "14155550100@s.whatsapp.net", "Her");
             f.add_whatsapp_member(2, 1, "14155550111@s.whatsapp.net",
                                   std::string(model::kMaxDisplayNameBytes, 'n'));
             testing::WhatsAppMessage m;
             m.session = 1;
             m.group_member = 2;
             m.seconds_since_2001 = 730'000'000;
             m.from_jid = "120363000000000001@g.us";
             m.text = "hello";
             f.add_whatsapp_message(m);
         },
         [](const fs::path& backup) {
             testing::alter_database(
                 testing::stored_file(backup, "AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
                                      "ChatStorage.sqlite"),
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                 "140000) INSERT INTO ZWAMESSAGE (ZCHATSESSION, ZISFROMME, ZMESSAGETYPE, "
                 "ZGROUPMEMBER, ZMESSAGEDATE, ZFROMJID, ZTEXT) SELECT ZCHATSESSION, ZISFROMME, "
                 "ZMESSAGETYPE, ZGROUPMEMBER, ZMESSAGEDATE + 60 * x, ZFROMJID, ZTEXT FROM "
                 "ZWAMESSAGE, c;");
         },
         {"whatsapp_ios"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder temp;
        IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
        c.build(fixture);
        fixture.finish();
        if (c.alter) c.alter(fixture.dir());
        auto e = testing::extract_ios(fixture.dir(), c.channels);
        EXPECT_EQ(e.run.exit_code, 3) << e.run.out.substr(0, 400);
        EXPECT_EQ(e.run.reply["error"]["code"], "source_snapshot_too_large");
        EXPECT_TRUE(fs::is_empty(e.stage->path()));
    }
}

}  // namespace
}  // namespace pv::engine
