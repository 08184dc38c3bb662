// Broken, hostile and encrypted backups: each gives its own engine error
// code, nothing on standard error, an empty stage and no work files left.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/engine_process.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IosVersion;

const std::string kSmsId = testing::sha1_hex("HomeDomain-Library/SMS/sms.db");

void sql(const fs::path& db, const std::string& statement) {
    testing::alter_database(db, statement);
}

void overwrite(const fs::path& path, const std::string& content) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << content;
}

std::string head(const fs::path& path, std::size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

class BadBackup : public ::testing::Test {
  protected:
    void SetUp() override {
        // The engine's work folders go to a temporary directory of this test alone.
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

    fs::path make_backup(bool encrypted = false) {
        fs::path dir = tmp_->path() / ("backup" + std::to_string(++count_));
        testing::IosBackupFixture fixture(dir, IosVersion::ios11);
        testing::build_standard_backup(fixture, true);
        fixture.finish(encrypted);
        return dir;
    }

    void expect_failure(const std::string& backup, const std::string& code,
                        std::vector<std::string> channels = {"sms_ios"},
                        const std::string& says = "") {
        testing::PrivateStage stage;
        json request = {
            {"backup_path", backup},           {"channels", channels},
            {"contact", testing::kPersonE164}, {"include_direct_chats", true},
            {"include_group_chats", true},     {"whatsapp_android_exports", json::array()},
            {"workspace_dir", stage.text()}};
        auto run = testing::run_engine("extract-consumer", request);
        EXPECT_TRUE(run.err.empty());
        ASSERT_TRUE(run.reply.is_object()) << run.out;
        EXPECT_EQ(run.reply["ok"], false);
        EXPECT_EQ(run.reply["error"]["code"], code) << run.out;
        EXPECT_NE(run.reply["error"]["message"].get<std::string>().find(says), std::string::npos)
            << run.out;
        EXPECT_GE(run.exit_code, 2);
        EXPECT_LE(run.exit_code, 5);
        EXPECT_TRUE(run.reply["error"].contains("consumer_diagnostics"));
        EXPECT_TRUE(fs::is_empty(stage.path()));
        for (const auto& entry : fs::directory_iterator(tmp_->path())) {
            EXPECT_EQ(entry.path().filename().string().rfind("palvatrenook-engine-", 0),
                      std::string::npos)
                << "left behind: " << entry.path();
        }
    }

    std::unique_ptr<testing::TempFolder> tmp_;
    std::string old_tmp_;
    int count_ = 0;
};

TEST_F(BadBackup, each_fault_has_its_code) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* code;
        const char* says = "";  // in the error's message
    };
    const std::vector<Case> cases = {
        {"manifest db missing", [](const fs::path& b) { fs::remove(b / "Manifest.db"); },
         "ios_manifest_missing"},
        {"manifest db garbage",
         [](const fs::path& b) { overwrite(b / "Manifest.db", std::string(8192, 'x')); },
         "ios_manifest_unreadable"},
        {"manifest plist garbage",
         [](const fs::path& b) { overwrite(b / "Manifest.plist", "garbage"); },
         "backup_metadata_invalid"},
        {"sms.db not listed",
         [](const fs::path& b) {
             sql(b / "Manifest.db", "DELETE FROM Files WHERE relativePath='Library/SMS/sms.db'");
         },
         "ios_database_reference_missing"},
        {"sms.db listed twice",
         [](const fs::path& b) {
             sql(b / "Manifest.db", "INSERT INTO Files VALUES ('" + std::string(40, 'a') +
                                        "', 'HomeDomain', 'Library/SMS/sms.db', 1, NULL)");
         },
         "ios_database_ambiguous"},
        {"sms.db file missing",
         [](const fs::path& b) { fs::remove(b / kSmsId.substr(0, 2) / kSmsId); },
         "ios_database_file_missing"},
        {"sms.db is a link",
         [](const fs::path& b) {
             fs::path stored = b / kSmsId.substr(0, 2) / kSmsId;
             fs::rename(stored, b / "elsewhere.db");
             fs::create_symlink(b / "elsewhere.db", stored);
         },
         "ios_database_unsafe_reference"},
        {"manifest points outside the backup",
         [](const fs::path& b) {
             sql(b / "Manifest.db",
                 "UPDATE Files SET fileID='../../../../etc/passwd' WHERE "
                 "relativePath='Library/SMS/sms.db'");
         },
         "ios_database_unsafe_reference"},
        {"sms.db corrupt",
         [](const fs::path& b) {
             overwrite(b / kSmsId.substr(0, 2) / kSmsId, std::string(65536, '\x13'));
         },
         "source_snapshot_unreadable"},
        {"sms.db truncated",
         [](const fs::path& b) {
             fs::path stored = b / kSmsId.substr(0, 2) / kSmsId;
             overwrite(stored, head(stored, 6000));
         },
         "source_snapshot_unreadable"},
        {"attachment is a link",
         [](const fs::path& b) {
             std::string id = testing::sha1_hex(
                 "MediaDomain-Library/SMS/Attachments/ab/12/GUID-PHOTO/IMG_0001.HEIC");
             fs::path stored = b / id.substr(0, 2) / id;
             fs::remove(stored);
             fs::create_symlink("/etc/hostname", stored);
         },
         "unsafe_attachment_source"},
        {"sms.db without a message table",
         [](const fs::path& b) { sql(b / kSmsId.substr(0, 2) / kSmsId, "DROP TABLE message"); },
         "source_snapshot_unreadable", "does not hold a messages table"},
        // iOS 5 kept messages by address and flags, iMessages in madrid_*
        // columns, with no handle or chat tables.
        {"sms.db of iOS 5",
         [](const fs::path& b) {
             sql(b / kSmsId.substr(0, 2) / kSmsId,
                 "DROP TABLE chat_message_join; DROP TABLE chat_handle_join; "
                 "DROP TABLE message_attachment_join; DROP TABLE handle; DROP TABLE chat; "
                 "DROP TABLE message; "
                 "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, "
                 "date INTEGER, text TEXT, flags INTEGER, replace INTEGER, svc_center TEXT, "
                 "group_id INTEGER, association_id INTEGER, height INTEGER, UIFlags INTEGER, "
                 "version INTEGER, subject TEXT, country TEXT, headers BLOB, recipients BLOB, "
                 "read INTEGER, madrid_attributedBody BLOB, madrid_handle TEXT, "
                 "madrid_version INTEGER, madrid_guid TEXT, madrid_type INTEGER, "
                 "madrid_roomname TEXT, madrid_service TEXT, madrid_account TEXT, "
                 "madrid_flags INTEGER, madrid_attachmentInfo BLOB, madrid_url TEXT, "
                 "madrid_error INTEGER, is_madrid INTEGER, madrid_date_read INTEGER, "
                 "madrid_date_delivered INTEGER); "
                 "CREATE TABLE msg_group (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER, "
                 "newest_message INTEGER, unread_count INTEGER, hash INTEGER); "
                 "CREATE TABLE group_member (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "group_id INTEGER, address TEXT, country TEXT); "
                 "INSERT INTO message (address, date, text, flags) "
                 "VALUES ('+14155550100', 1300000000, 'from 2011', 2)");
         },
         "source_snapshot_unsupported_file", "from an iPhone version this program does not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path backup = make_backup();
        c.damage(backup);
        expect_failure(backup.string(), c.code, {"sms_ios"}, c.says);
    }
}

TEST_F(BadBackup, encrypted_and_misplaced_backups) {
    expect_failure(make_backup(true).string(), "backup_encrypted");
    expect_failure(make_backup(true).string(), "backup_encrypted", {"whatsapp_ios"});
    expect_failure((tmp_->path() / "nowhere").string(), "consumer_source_missing");
    fs::path file = tmp_->path() / "a_file";
    overwrite(file, "x");
    expect_failure(file.string(), "backup_directory_required");
    fs::path file_link = tmp_->path() / "linked_file";
    fs::create_symlink(file, file_link);
    expect_failure(file_link.string(), "backup_directory_required");
    fs::path old = tmp_->path() / "ios9";
    fs::create_directories(old);
    overwrite(old / "Manifest.mbdb", "mbdb");
    testing::write_binary_plist_manifest(old / "Manifest.plist", false, "9.3");
    expect_failure(old.string(), "invalid_backup_manifest");
}

TEST_F(BadBackup, requests_refused_before_reading) {
    fs::path backup = make_backup();
    struct Case {
        json patch;
        const char* code;
    };
    const Case cases[] = {
        {{{"contact", "415 555 0100"}}, "invalid_consumer_contact"},
        {{{"contact", ""}}, "invalid_consumer_contact"},
        {{{"start", "2024-02-30"}}, "invalid_consumer_start_date"},
        {{{"end", "tomorrow"}}, "invalid_consumer_end_date"},
        {{{"start", "2024-03-02"}, {"end", "2024-03-01"}}, "invalid_consumer_end_date"},
        {{{"channels", json::array({"sms_ios", "sms_ios"})}}, "invalid_consumer_channels"},
        {{{"channels", json::array({"SMS_IOS"})}}, "invalid_consumer_channels"},
        {{{"workspace_dir", "/tmp/not-a-stage"}}, "invalid_consumer_workspace_parent"},
        {{{"requested_scope", json::array()}}, "invalid_consumer_scope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch.dump());
        testing::PrivateStage stage;
        json request = {
            {"backup_path", backup.string()},  {"channels", {"sms_ios"}},
            {"contact", testing::kPersonE164}, {"include_direct_chats", true},
            {"include_group_chats", true},     {"whatsapp_android_exports", json::array()},
            {"workspace_dir", stage.text()}};
        request.update(c.patch);
        auto run = testing::run_engine("extract-consumer", request);
        EXPECT_TRUE(run.err.empty());
        EXPECT_EQ(run.reply["error"]["code"], c.code) << run.out;
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(fs::is_empty(stage.path()));
    }
}

}  // namespace
}  // namespace pv::engine
