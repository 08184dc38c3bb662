#include "updates/bundle_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "loopback_https_server.h"
#include "test_archive.h"

namespace pv::updates {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;
using K = TarEntry::Kind;

class BundleInstaller : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = test::make_temp_dir("pv-bundle-test-");
        bundle_ = root_ + "/Palvatrenook";
        fs::create_directories(bundle_ + "/resources/palvatrenook-extract-engine");
        test::write_file(bundle_ + "/palvatrenook", "old host");
        test::write_file(
            bundle_ + "/resources/palvatrenook-extract-engine/palvatrenook-extract-engine",
            "old engine");
    }
    void TearDown() override {
        test::run_shell("chattr -i '" + bundle_ + "' 2>/dev/null");
        fs::remove_all(root_);
    }
    // Everything under root_, so leftovers beside the bundle show too.
    std::vector<std::string> listing() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            out.push_back(e.path().lexically_relative(root_).string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string root_, bundle_;
};

TEST_F(BundleInstaller, ExchangesTheBundleAndLeavesNothingBehind) {
    auto entries = test::runnable_bundle_entries("Palvatrenook-1.0.7", "new");
    auto installed = install_release_archive(test::make_tar_gz(entries), bundle_);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_NE(test::read_file(bundle_ + "/palvatrenook").find("new"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(bundle_ + "/resources/engine-link"));
    const std::vector<std::string> expected = {
        "Palvatrenook",
        "Palvatrenook/palvatrenook",
        "Palvatrenook/resources",
        "Palvatrenook/resources/engine-link",
        "Palvatrenook/resources/palvatrenook-extract-engine",
        "Palvatrenook/resources/palvatrenook-extract-engine/palvatrenook-extract-engine",
    };
    EXPECT_EQ(listing(), expected);
}

TEST_F(BundleInstaller, UnsafeOrIncompleteArchivesLeaveTheBundleUntouched) {
    const std::string top = "Palvatrenook-1.0.7";
    auto with = [&](std::vector<TarEntry> extra) {
        auto entries = test::runnable_bundle_entries(top, "new");
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    auto without = [&](const std::string& name) {
        auto entries = test::runnable_bundle_entries(top, "new");
        std::erase_if(entries, [&](const TarEntry& e) { return e.name == top + "/" + name; });
        return entries;
    };
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        std::string raw;  // used instead of entries when not empty
    };
    std::string big_cap_probe(64, 'x');
    const std::vector<Case> cases = {
        {"traversal entry", with({{K::File, top + "/../escaped", "x"}}), ""},
        {"traversal in the middle", with({{K::File, top + "/resources/../../escaped", "x"}}), ""},
        {"absolute name", with({{K::File, "/tmp/pv-absolute-escape", "x"}}), ""},
        {"link out of the tree", with({{K::Symlink, top + "/out", "", "../../etc"}}), ""},
        {"absolute link", with({{K::Symlink, top + "/out", "", "/etc/passwd"}}), ""},
        {"link climbing through another link",
         with({{K::Symlink, top + "/resources/up", "", ".."},
               {K::Symlink, top + "/resources/out", "", "up/../x"}}),
         ""},
        {"write through a planted link",
         with({{K::Symlink, top + "/resources/dir-link", "", "."},
               {K::File, top + "/resources/dir-link/x", "x"}}),
         ""},
        {"hard link", with({{K::Hardlink, top + "/hard", "", top + "/palvatrenook"}}), ""},
        {"fifo", with({{K::Fifo, top + "/pipe"}}), ""},
        {"setuid program", with({{K::File, top + "/suid", "x", "", 04755}}), ""},
        {"two top-level folders", with({{K::File, "Other/file", "x"}}), ""},
        {"no host program", without("palvatrenook"), ""},
        {"host not runnable",
         [&] {
             auto e = test::runnable_bundle_entries(top, "new");
             e[1].mode = 0644;
             return e;
         }(),
         ""},
        {"no engine", without("resources/palvatrenook-extract-engine/palvatrenook-extract-engine"),
         ""},
        {"host is a link",
         [&] {
             auto e = without("palvatrenook");
             e.push_back({K::Symlink, top + "/palvatrenook", "", "resources/engine-link"});
             return e;
         }(),
         ""},
        {"not an archive", {}, "plain bytes, not gzip"},
        {"empty archive", {}, test::make_tar_gz({})},
    };
    const auto before = listing();
    for (const auto& c : cases) {
        const std::string bytes = c.raw.empty() ? test::make_tar_gz(c.entries) : c.raw;
        EXPECT_FALSE(install_release_archive(bytes, bundle_)) << c.name;
        EXPECT_EQ(listing(), before) << c.name;
        EXPECT_EQ(test::read_file(bundle_ + "/palvatrenook"), "old host") << c.name;
    }
    EXPECT_FALSE(fs::exists("/tmp/pv-absolute-escape"));
    EXPECT_FALSE(fs::exists(root_ + "/escaped"));
}

TEST_F(BundleInstaller, RefusesAnArchiveOverTheCap) {
    auto entries = test::runnable_bundle_entries("Palvatrenook-1.0.7", "new");
    entries.push_back({K::File, "Palvatrenook-1.0.7/big", std::string(4096, 'z')});
    ArchiveLimits limits;
    limits.max_unpacked_bytes = 2048;
    EXPECT_FALSE(install_release_archive(test::make_tar_gz(entries), bundle_, limits));
    limits = ArchiveLimits{};
    limits.max_entries = 3;
    EXPECT_FALSE(install_release_archive(test::make_tar_gz(entries), bundle_, limits));
    EXPECT_EQ(test::read_file(bundle_ + "/palvatrenook"), "old host");
}

TEST_F(BundleInstaller, ABundleThatCannotBeWrittenIsLeftAsItIs) {
    // Root ignores permission bits, so the test makes the folder immutable
    // where the file system allows it, and uses the mode bits otherwise.
    if (::geteuid() == 0) {
        if (test::run_shell("chattr +i '" + bundle_ + "' 2>/dev/null") != 0) {
            GTEST_SKIP() << "cannot make a folder unwritable for root here";
        }
    } else {
        fs::permissions(bundle_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const auto before = listing();
    auto entries = test::runnable_bundle_entries("Palvatrenook-1.0.7", "new");
    EXPECT_FALSE(install_release_archive(test::make_tar_gz(entries), bundle_));
    EXPECT_EQ(listing(), before);
    if (::geteuid() != 0) fs::permissions(bundle_, fs::perms::owner_all);
}

}  // namespace
}  // namespace pv::updates
