#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "loopback_https_server.h"
#include "test_archive.h"
#include "test_signing.h"
#include "updates/release_manifest.h"

namespace pv::updates {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A signed release installed into a temporary installed copy, by a program
// running from that copy; the program that runs after the restart must be
// the new one.
class UpdateInstallEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.point_clients_here();
        root_ = test::make_temp_dir("pv-update-e2e-");
        bundle_ = root_ + "/Palvatrenook";
        fs::create_directories(bundle_ + "/resources/palvatrenook-extract-engine");
        fs::copy_file(PV_UPDATE_INSTALL_PROBE, bundle_ + "/palvatrenook");
        test::write_file(
            bundle_ + "/resources/palvatrenook-extract-engine/palvatrenook-extract-engine",
            "#!/bin/sh\n");
        fs::permissions(
            bundle_ + "/resources/palvatrenook-extract-engine/palvatrenook-extract-engine",
            fs::perms::owner_all);
        key_ = test::make_minisign_tool_key(root_);
        marker_ = root_ + "/marker";
        ::setenv("PV_TEST_MARKER", marker_.c_str(), 1);
        json settings = {
            {"allowDowngrades", false},
            {"endpoints",
             json::array({"https://downloads.palvatrenook.invalid/vandrel/stable/latest.json"})},
            {"pubkey", key_.public_key_base64},
            {"requireSignedVersion", true}};
        settings_path_ = root_ + "/updater.json";
        test::write_file(settings_path_, settings.dump());
    }
    void TearDown() override { fs::remove_all(root_); }

    void serve(const std::string& archive, const std::string& trusted_comment) {
        const std::string signature =
            test::minisign_tool_sign(key_, archive, trusted_comment, false);
        test::write_file(server_.dir() + "/release.tar.gz", archive);
        json manifest = {{"version", "1.0.7"},
                         {"notes", "Fixes"},
                         {"pub_date", "2026-12-01T10:00:00Z"},
                         {"platforms",
                          {{running_platform_keys()[1],
                            {{"url", "https://downloads.palvatrenook.invalid/r/release.tar.gz"},
                             {"signature", test::base64(signature)}}}}}};
        server_.set_routes(
            {{"/vandrel/stable/latest.json", {{"status", 200}, {"body", manifest.dump()}}},
             {"/r/release.tar.gz",
              {{"status", 200}, {"bodyFile", server_.dir() + "/release.tar.gz"}}}});
    }
    int run_installed_copy() {
        return test::run_program({bundle_ + "/palvatrenook", settings_path_, "1.0.7"});
    }

    test::LoopbackHttpsServer server_;
    test::MinisignToolKey key_;
    std::string root_, bundle_, marker_, settings_path_;
};

TEST_F(UpdateInstallEndToEnd, TheRestartedProgramIsTheNewRelease) {
    serve(test::make_tar_gz(test::runnable_bundle_entries("Palvatrenook-1.0.7", "release-1.0.7")),
          "timestamp:1\tfile:release.tar.gz\tversion:1.0.7");
    EXPECT_EQ(run_installed_copy(), 0);
    EXPECT_EQ(test::read_file(marker_), "release-1.0.7 restarted\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) {
        if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename());
    }
    EXPECT_TRUE(names.empty()) << "left beside the bundle: " << names[0];
}

TEST_F(UpdateInstallEndToEnd, UnsafeSignedArchivesLeaveTheInstalledCopyUntouched) {
    using K = test::TarEntry::Kind;
    const std::string top = "Palvatrenook-1.0.7";
    const std::vector<std::pair<const char*, test::TarEntry>> unsafe = {
        {"traversal", {K::File, top + "/../../pv-e2e-escape", "x"}},
        {"absolute name", {K::File, "/tmp/pv-e2e-absolute", "x"}},
        {"link out of the tree", {K::Symlink, top + "/resources/out", "", "../../../etc"}},
    };
    const std::string before = test::read_file(bundle_ + "/palvatrenook");
    for (const auto& [name, entry] : unsafe) {
        auto entries = test::runnable_bundle_entries(top, "release-1.0.7");
        entries.push_back(entry);
        serve(test::make_tar_gz(entries), "version:1.0.7");
        EXPECT_EQ(run_installed_copy(), 3) << name;
        EXPECT_FALSE(fs::exists(marker_)) << name;
        EXPECT_EQ(test::read_file(bundle_ + "/palvatrenook"), before) << name;
    }
    EXPECT_FALSE(fs::exists("/tmp/pv-e2e-absolute"));
    EXPECT_FALSE(fs::exists(fs::path(root_).parent_path() / "pv-e2e-escape"));
}

}  // namespace
}  // namespace pv::updates
