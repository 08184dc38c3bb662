// Databases altered to make SQLite work without end: views (an endless
// WITH RECURSIVE one where a table should be), computed columns, sorts and
// joins over hostile rows, a page count past the file. The real engine
// answers each in seconds with a code the host passes on, and leaves no work
// files behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/ios_extraction.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using testing::IosVersion;

using testing::stored_file;

fs::path sms_db(const fs::path& backup) {
    return stored_file(backup, "HomeDomain", "Library/SMS/sms.db");
}

void sql(const fs::path& db, const std::string& statements) {
    testing::alter_database(db, statements);
}

// An endless row source: 1, 2, 3, ... for as long as anyone reads.
const std::string kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";

class HostileSqlite : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp_ = std::make_unique<testing::TempFolder>();
        old_tmp_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
        setenv("TMPDIR", tmp_->path().c_str(), 1);
    }
    void TearDown() override {
        if (old_tmp_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", old_tmp_.c_str(), 1);
        }
    }

    fs::path make_backup() {
        fs::path dir = tmp_->path() / ("backup" + std::to_string(++count_));
        testing::IosBackupFixture fixture(dir, IosVersion::ios16);
        testing::build_standard_backup(fixture, true);
        fixture.finish();
        return dir;
    }

    std::unique_ptr<testing::TempFolder> tmp_;
    std::string old_tmp_;
    int count_ = 0;
};

TEST_F(HostileSqlite, refused_in_seconds_with_a_listed_code) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> alter;
        const char* channel;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"sms.db message an endless view",
         [](const fs::path& b) {
             sql(sms_db(b), "DROP TABLE message; CREATE VIEW message AS " + kEndless +
                                "SELECT x AS ROWID, 'g' || x AS guid, 'hi' AS text, "
                                "NULL AS attributedBody, 1 AS handle_id, 'iMessage' AS service, "
                                "-x AS date, 0 AS is_from_me FROM c");
         },
         "sms_ios", "source_snapshot_unreadable"},
        {"sms.db handle an endless view",
         [](const fs::path& b) {
             sql(sms_db(b), "DROP TABLE handle; CREATE VIEW handle AS " + kEndless +
                                "SELECT x AS ROWID, '+1415555' || x AS id FROM c ORDER BY -x");
         },
         "sms_ios", "source_snapshot_unreadable"},
        {"sms.db chat_message_join a view",
         [](const fs::path& b) {
             sql(sms_db(b), "DROP TABLE chat_message_join; CREATE VIEW chat_message_join AS " +
                                kEndless + "SELECT 1 AS chat_id, x AS message_id FROM c");
         },
         "sms_ios", "source_snapshot_unreadable"},
        {"Manifest.db Files an endless view",
         [](const fs::path& b) {
             sql(b / "Manifest.db",
                 "ALTER TABLE Files RENAME TO RealFiles; CREATE VIEW Files AS " + kEndless +
                     "SELECT fileID, domain, relativePath, flags, file FROM RealFiles, c");
         },
         "sms_ios", "ios_manifest_unreadable"},
        {"ChatStorage.sqlite ZWAMESSAGE an endless view",
         [](const fs::path& b) {
             sql(stored_file(b, "AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
                             "ChatStorage.sqlite"),
                 "DROP TABLE ZWAMESSAGE; CREATE VIEW ZWAMESSAGE AS " + kEndless +
                     "SELECT x AS Z_PK, 1 AS ZCHATSESSION, x AS ZMESSAGEDATE, 'hi' AS ZTEXT "
                     "FROM c");
         },
         "whatsapp_ios", "source_snapshot_unreadable"},
        // Computed on every read: 100 MB and a fraction of a second a row.
        {"sms.db message with a computed column",
         [](const fs::path& b) {
             sql(sms_db(b),
                 "ALTER TABLE message DROP COLUMN service; ALTER TABLE message ADD "
                 "COLUMN service TEXT AS (printf('%.*c', 100000000, 'x'))");
         },
         "sms_ios", "source_snapshot_unreadable"},
        // One message of a megabyte listed 3,000 times in her chat: the sort
        // of her chat would hold 3 GB.
        {"a join that multiplies a large row",
         [](const fs::path& b) {
             sql(sms_db(b),
                 "UPDATE message SET text = printf('%.*c', 1000000, 'x') WHERE guid = 'M1-FIRST';"
                 "DROP TABLE chat_message_join;"
                 "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);"
                 "INSERT INTO chat_message_join " +
                     kEndless +
                     "SELECT 1, (SELECT ROWID FROM message WHERE guid = 'M1-FIRST') "
                     "FROM c LIMIT 3000");
         },
         "sms_ios", "source_snapshot_unreadable"},
        // 4,000 chats with her over an unindexed join of 200,000 rows: each
        // chat's query scans them all.
        {"a quadratic join",
         [](const fs::path& b) {
             sql(sms_db(b),
                 "DROP TABLE chat_message_join;"
                 "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);"
                 "INSERT INTO chat_message_join " +
                     kEndless +
                     "SELECT 100000 + x, x FROM c LIMIT 200000;"
                     "INSERT INTO chat (guid, style, chat_identifier) " +
                     kEndless +
                     "SELECT 'hostile' || x, 45, '+14155550100' FROM c LIMIT 4000;"
                     "INSERT INTO chat_handle_join (chat_id, handle_id) SELECT ROWID, 1 FROM "
                     "chat WHERE guid LIKE 'hostile%'");
         },
         "sms_ios", "source_snapshot_unreadable"},
        // The header's page count, with its change counter matching, far
        // past the file's end.
        {"sms.db declaring two billion pages",
         [](const fs::path& b) {
             std::fstream f(sms_db(b), std::ios::in | std::ios::out | std::ios::binary);
             char counter[4];
             f.seekg(24);
             f.read(counter, 4);
             f.seekp(28);
             f.write("\x7f\xff\xff\xff", 4);
             f.seekp(92);
             f.write(counter, 4);
         },
         "sms_ios", "source_snapshot_unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path backup = make_backup();
        c.alter(backup);
        auto e = testing::extract_ios(backup, {c.channel});
        EXPECT_TRUE(e.run.err.empty());
        ASSERT_TRUE(e.run.reply.is_object()) << "no answer: " << e.run.out;
        EXPECT_EQ(e.run.reply["error"]["code"], c.code) << e.run.out;
        EXPECT_EQ(e.run.exit_code, 3);
        EXPECT_TRUE(fs::is_empty(e.stage->path()));
        for (const auto& entry : fs::directory_iterator(tmp_->path())) {
            EXPECT_EQ(entry.path().filename().string().rfind("palvatrenook-engine-", 0),
                      std::string::npos)
                << "left behind: " << entry.path();
        }
    }
}

}  // namespace
}  // namespace pv::engine
