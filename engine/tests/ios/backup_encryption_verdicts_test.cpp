// One verdict per backup folder, in the order given, from the real engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/engine_process.h"
#include "support/ios_fixture.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using testing::run_engine;

void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string xml_plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>\n";
}

TEST(InspectIosBackups, one_verdict_per_folder_in_order) {
    testing::TempFolder temp;
    const fs::path root = temp.path();
    testing::write_binary_plist_manifest(root / "plain" / "Manifest.plist", false, "17.1");
    testing::write_binary_plist_manifest(root / "locked" / "Manifest.plist", true, "17.1");
    write(root / "xml" / "Manifest.plist", xml_plist("<key>IsEncrypted</key><false/>"));
    write(root / "xml_locked" / "Manifest.plist", xml_plist("<key>IsEncrypted</key><true/>"));
    write(root / "garbage" / "Manifest.plist", "\x00\x01not a plist");
    write(root / "no_key" / "Manifest.plist", xml_plist("<key>Version</key><string>10</string>"));
    write(root / "wrong_type" / "Manifest.plist",
          xml_plist("<key>IsEncrypted</key><string>no</string>"));
    fs::create_directories(root / "empty");
    fs::create_directories(root / "linked");
    fs::create_symlink(root / "plain" / "Manifest.plist", root / "linked" / "Manifest.plist");
    fs::create_directories(root / "dir" / "Manifest.plist");
    fs::create_symlink(root / "plain", root / "folder_link");

    struct Case {
        std::string folder;
        std::string status;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"plain", "unencrypted", ""},
        {"locked", "encrypted", "backup_encrypted"},
        {"xml", "unencrypted", ""},
        {"xml_locked", "encrypted", "backup_encrypted"},
        {"garbage", "unknown", "backup_metadata_invalid"},
        {"no_key", "unknown", "backup_metadata_invalid"},
        {"wrong_type", "unknown", "backup_metadata_invalid"},
        {"empty", "unknown", "backup_metadata_missing"},
        {"absent", "unknown", "backup_metadata_missing"},
        {"linked", "unknown", "backup_metadata_unreadable"},
        {"dir", "unknown", "backup_metadata_unreadable"},
        // The folder itself is followed: discovery lists linked backups.
        {"folder_link", "unencrypted", ""},
        {"plain", "unencrypted", ""},
    };
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& c : cases) paths.push_back((root / c.folder).string());
    auto run = run_engine("inspect-ios-backups", {{"backup_paths", paths}});
    EXPECT_TRUE(run.err.empty());
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const auto& backups = run.reply["result"]["backups"];
    ASSERT_EQ(backups.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].folder);
        EXPECT_EQ(backups[i]["status"], cases[i].status);
        if (cases[i].code.empty()) {
            EXPECT_FALSE(backups[i].contains("error_code"));
            EXPECT_EQ(backups[i].size(), 1u);
        } else {
            EXPECT_EQ(backups[i]["error_code"], cases[i].code);
        }
    }
}

TEST(InspectIosBackups, sixty_four_paths_and_bounds) {
    testing::TempFolder temp;
    testing::write_binary_plist_manifest(temp.path() / "b" / "Manifest.plist", false, "16.0");
    nlohmann::json paths = nlohmann::json::array();
    for (int i = 0; i < 64; ++i) paths.push_back((temp.path() / "b").string());
    auto run = run_engine("inspect-ios-backups", {{"backup_paths", paths}});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.reply["result"]["backups"].size(), 64u);
    paths.push_back("/x");
    auto too_many = run_engine("inspect-ios-backups", {{"backup_paths", paths}});
    EXPECT_EQ(too_many.exit_code, 2);
    EXPECT_TRUE(too_many.err.empty());
}

}  // namespace
}  // namespace pv::engine
