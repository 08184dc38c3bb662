// Links inside a backup: a hash-prefix folder, a stored file or Manifest.db
// that points elsewhere is refused, and nothing from outside the backup ever
// reaches the stage. The backup folder itself may be a link: it is what the
// user picked, and discovery lists such folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/engine_process.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kOutsideBytes = "bytes from outside the backup";
const std::string kWhatsAppDomain = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";

std::string file_id(const std::string& domain, const std::string& relative_path) {
    return testing::sha1_hex(domain + "-" + relative_path);
}
const std::string kPhotoId =
    file_id("MediaDomain", "Library/SMS/Attachments/ab/12/GUID-PHOTO/IMG_0001.HEIC");
const std::string kSmsId = file_id("HomeDomain", "Library/SMS/sms.db");
const std::string kChatStorageId = file_id(kWhatsAppDomain, "ChatStorage.sqlite");
const std::string kWhatsAppPhotoId =
    file_id(kWhatsAppDomain, "Message/Media/14155550100@s.whatsapp.net/a/b/photo.jpg");

void overwrite(const fs::path& path, const std::string& content) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << content;
}

// Moves the stored file's hash-prefix folder out of the backup and leaves a
// link in its place, as a crafted backup would; `outside` replaces the file's
// bytes there when given (a database keeps its own, so that reading it would
// succeed).
void link_prefix_folder(const fs::path& backup, const fs::path& elsewhere, const std::string& id,
                        const char* outside = nullptr) {
    const std::string prefix = id.substr(0, 2);
    fs::create_directories(elsewhere);
    fs::rename(backup / prefix, elsewhere / prefix);
    fs::create_symlink(elsewhere / prefix, backup / prefix);
    if (outside) overwrite(elsewhere / prefix / id, outside);
}

void link_top_file(const fs::path& backup, const fs::path& elsewhere, const std::string& name) {
    fs::create_directories(elsewhere);
    fs::rename(backup / name, elsewhere / name);
    fs::create_symlink(elsewhere / name, backup / name);
}

bool holds_outside_bytes(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find(kOutsideBytes) != std::string::npos) return true;
    }
    return false;
}

class BackupLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(kPhotoId.substr(0, 2), kSmsId.substr(0, 2));
        ASSERT_NE(kWhatsAppPhotoId.substr(0, 2), kChatStorageId.substr(0, 2));
    }

    fs::path make_backup(const std::string& name) {
        fs::path dir = temp_.path() / name;
        testing::IosBackupFixture fixture(dir, testing::IosVersion::ios16);
        testing::build_standard_backup(fixture, true);
        fixture.finish();
        return dir;
    }

    testing::EngineRun extract(const fs::path& backup, const std::string& channel,
                               const testing::PrivateStage& stage) {
        json request = {
            {"backup_path", backup.string()},  {"channels", {channel}},
            {"contact", testing::kPersonE164}, {"include_direct_chats", true},
            {"include_group_chats", true},     {"whatsapp_android_exports", json::array()},
            {"workspace_dir", stage.text()}};
        return testing::run_engine("extract-consumer", request);
    }

    testing::TempFolder temp_;
};

TEST_F(BackupLinks, a_link_below_the_backup_folder_is_refused) {
    struct Case {
        const char* name;
        const char* channel;
        std::function<void(const fs::path& backup, const fs::path& elsewhere)> damage;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"attachment's prefix folder", "sms_ios",
         [](const fs::path& b, const fs::path& e) {
             link_prefix_folder(b, e, kPhotoId, kOutsideBytes);
         },
         "unsafe_attachment_source"},
        {"sms.db's prefix folder", "sms_ios",
         [](const fs::path& b, const fs::path& e) { link_prefix_folder(b, e, kSmsId); },
         "ios_database_unsafe_reference"},
        {"ChatStorage.sqlite's prefix folder", "whatsapp_ios",
         [](const fs::path& b, const fs::path& e) { link_prefix_folder(b, e, kChatStorageId); },
         "ios_database_unsafe_reference"},
        {"WhatsApp medium's prefix folder", "whatsapp_ios",
         [](const fs::path& b, const fs::path& e) {
             link_prefix_folder(b, e, kWhatsAppPhotoId, kOutsideBytes);
         },
         "unsafe_attachment_source"},
        {"Manifest.db", "sms_ios",
         [](const fs::path& b, const fs::path& e) { link_top_file(b, e, "Manifest.db"); },
         "ios_manifest_unreadable"},
        {"Manifest.plist", "sms_ios",
         [](const fs::path& b, const fs::path& e) { link_top_file(b, e, "Manifest.plist"); },
         "backup_metadata_unreadable"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "backup" + std::to_string(++n);
        fs::path backup = make_backup(name);
        c.damage(backup, temp_.path() / ("elsewhere-" + name));
        testing::PrivateStage stage;
        auto run = extract(backup, c.channel, stage);
        EXPECT_TRUE(run.err.empty());
        EXPECT_EQ(run.reply["ok"], false) << run.out;
        EXPECT_EQ(run.reply["error"]["code"], c.code) << run.out;
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_FALSE(holds_outside_bytes(stage.path()));
        EXPECT_TRUE(fs::is_empty(stage.path()));
    }
}

TEST_F(BackupLinks, the_backup_folder_itself_may_be_a_link) {
    fs::path link = temp_.path() / "linked_backup";
    fs::create_symlink(make_backup("backup"), link);
    testing::PrivateStage stage;
    auto run = extract(link, "sms_ios", stage);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.reply["result"]["message_count"],
              testing::standard_sms_counts(testing::IosVersion::ios16).sms_all);
    EXPECT_EQ(run.reply["result"]["attachment_count"], 2);
    ASSERT_TRUE(fs::is_directory(stage.path() / "attachments"));
    EXPECT_EQ(std::distance(fs::directory_iterator(stage.path() / "attachments"),
                            fs::directory_iterator()),
              1);
}

}  // namespace
}  // namespace pv::engine
