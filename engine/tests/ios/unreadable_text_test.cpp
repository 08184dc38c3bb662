// A message whose text the database holds in a form that cannot be read is
// kept (its date, sender and direction), shown as unreadable in the PDF and
// counted in the source description; the rest of the backup reads as usual.
// A text or attributedBody larger than any message is read only up to a
// bound.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/engine_process.h"
#include "support/ios_extraction.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IosVersion;

constexpr std::size_t kBound = 16u << 20;  // what the reader keeps of one text

// Three messages with the person: a text, the one under test (sent by her,
// its text NULL and its attributedBody `body`), and one read from its body.
// Sets the column `column` of the middle message to `value` in the stored
// sms.db.
fs::path backup_with(const testing::TempFolder& temp, const char* column, const std::string& value,
                     bool as_blob = true) {
    testing::IosBackupFixture f(temp.path() / "backup", IosVersion::ios16);
    auto her = f.add_handle(testing::kPersonE164);
    auto chat = f.add_chat(45, testing::kPersonE164, {her});
    const char* guids[] = {"BEFORE", "UNDER-TEST", "AFTER"};
    for (int i = 0; i < 3; ++i) {
        testing::FixtureMessage m;
        m.guid = guids[i];
        if (i == 0) m.text = "before";
        if (i == 2) m.attributed_text = "after";
        m.handle = her;
        m.from_me = i != 1;
        m.utc_ms = testing::utc_ms(testing::kRangeStart, 8, i);
        m.chats = {chat};
        f.add_message(m);
    }
    f.finish();
    std::string id = testing::sha1_hex("HomeDomain-Library/SMS/sms.db");
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((f.dir() / id.substr(0, 2) / id).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    std::string sql =
        std::string("UPDATE message SET text = NULL, ") + column + " = ? WHERE guid = 'UNDER-TEST'";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    if (as_blob) {
        sqlite3_bind_blob64(stmt, 1, value.data(), value.size(), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_text64(stmt, 1, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return f.dir();
}

const std::string kHeader("\x04\x0bstreamtyped\x81\xe8\x03", 16);

TEST(UnreadableText, keeps_the_message_and_says_so) {
    struct Case {
        const char* name;
        std::string body;
    };
    const std::string bplist(
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xd1\x01\x02\x51\x74\x51\x78\x08\x0b\x0d\x00\x00\x00\x00"
        "\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x0f",
        50);
    const Case cases[] = {
        {"random bytes", std::string("\x9f\x13\x00\xff\x42\x7e\x01\x88\xc3\x28\x00\x10", 12)},
        {"a binary property list", bplist},
        {"the typedstream header alone", kHeader},
        {"a string class without its value", kHeader + "\x84\x84\x08NSString\x01\x94"},
        {"a length of an unknown form", kHeader + "NSString\x01\x94\x84\x01\x2b\x83zz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder temp;
        auto e = testing::extract_ios(backup_with(temp, "attributedBody", c.body));
        ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
        auto messages = e.messages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0]["text"], "before");
        EXPECT_EQ(messages[2]["text"], "after");
        EXPECT_FALSE(messages[0].contains("text_unreadable"));
        const json& kept = messages[1];
        EXPECT_EQ(kept["text"], "");
        EXPECT_EQ(kept["text_unreadable"], true);
        EXPECT_EQ(kept["direction"], "received");
        EXPECT_EQ(kept["sender"], "contact");
        EXPECT_EQ(kept["time_utc"], "2024-03-01T08:01:00.000Z");
        EXPECT_NE(e.descriptions().find("1 message whose text could not be read"),
                  std::string::npos)
            << e.descriptions();
    }
}

TEST(UnreadableText, the_pdf_says_the_text_could_not_be_read) {
    testing::TempFolder temp;
    auto e = testing::extract_ios(backup_with(temp, "attributedBody", kHeader));
    ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
    auto run = testing::run_engine("render-consumer-pdf",
                                   {{"bundle_dir", e.stage->text()}, {"order_mode", "by_date"}});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    std::string pdf = run.reply["result"]["pdf_path"];
    std::string text;
    FILE* pipe = ::popen(("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0);
    fs::remove(pdf);
    EXPECT_NE(text.find("The text of this message could not be read."), std::string::npos) << text;
    EXPECT_NE(text.find("whose text could not be read"), std::string::npos) << text;
    EXPECT_NE(text.find("before"), std::string::npos);
    EXPECT_NE(text.find("after"), std::string::npos);
}

TEST(UnreadableText, a_text_larger_than_any_message_is_read_up_to_the_bound) {
    const std::string long_text(kBound + (4u << 20), 'a');
    std::string accents;
    for (std::size_t i = 0; i < kBound / 2 + 100; ++i) accents += "\xc3\xa9";
    struct Case {
        const char* name;
        const char* column;
        std::string value;
        bool as_blob;
        std::size_t kept_bytes;
        bool cut;
    };
    const Case cases[] = {
        {"attributedBody of a text past the bound", "attributedBody",
         testing::typedstream_blob(long_text), true, kBound - 100, true},
        {"attributedBody past the bound, its text short", "attributedBody",
         testing::typedstream_blob("short") + std::string(kBound + 1000, 'z'), true, 5, false},
        {"text past the bound, cut between characters", "text", accents, false, kBound, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder temp;
        auto e = testing::extract_ios(backup_with(temp, c.column, c.value, c.as_blob));
        ASSERT_EQ(e.run.exit_code, 0) << e.run.out.substr(0, 2000);
        auto messages = e.messages();
        ASSERT_EQ(messages.size(), 3u);
        const std::string kept = messages[1]["text"];
        EXPECT_LE(kept.size(), kBound);
        EXPECT_GE(kept.size(), c.kept_bytes);
        EXPECT_FALSE(messages[1].contains("text_unreadable"));
        EXPECT_EQ(messages[2]["text"], "after");
        EXPECT_EQ(e.descriptions().find("kept up to its first 16 MiB") != std::string::npos, c.cut)
            << e.descriptions();
    }
    {
        SCOPED_TRACE("a WhatsApp text past the bound");
        testing::TempFolder temp;
        testing::IosBackupFixture f(temp.path() / "backup", IosVersion::ios16);
        f.add_whatsapp_session(1, "14155550100@s.whatsapp.net", "Alice", 0);
        for (int i = 0; i < 2; ++i) {
            testing::WhatsAppMessage m;
            m.session = 1;
            m.seconds_since_2001 = 730'000'000 + i;
            m.from_jid = "14155550100@s.whatsapp.net";
            m.text = i == 0 ? long_text : "after";
            f.add_whatsapp_message(m);
        }
        f.finish();
        auto e = testing::extract_ios(f.dir(), {"whatsapp_ios"});
        ASSERT_EQ(e.run.exit_code, 0) << e.run.out.substr(0, 2000);
        auto messages = e.messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0]["text"].get<std::string>().size(), kBound);
        EXPECT_EQ(messages[1]["text"], "after");
        EXPECT_NE(e.descriptions().find("1 message text longer than any real message"),
                  std::string::npos)
            << e.descriptions();
    }
}

}  // namespace
}  // namespace pv::engine
