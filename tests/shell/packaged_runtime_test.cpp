#include "packaged_runtime/packaged_runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace pv {
namespace {

class RuntimeDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pv-runtime-test-XXXXXX";
        root_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(RuntimeDir, FromRuntimeDirChecksKindsFollowingLinks) {
    const fs::path good = root_ / "good";
    fs::create_directories(good);
    std::ofstream(good / "palvatrenook-extract-engine") << "#!/bin/sh\n";
    fs::create_directory_symlink(good, root_ / "linked-dir");
    const fs::path linked_exe = root_ / "linked-exe";
    fs::create_directories(linked_exe);
    fs::create_symlink(good / "palvatrenook-extract-engine",
                       linked_exe / "palvatrenook-extract-engine");
    const fs::path exe_is_dir = root_ / "exe-is-dir";
    fs::create_directories(exe_is_dir / "palvatrenook-extract-engine");
    const fs::path empty = root_ / "empty";
    fs::create_directories(empty);
    std::ofstream(root_ / "file");

    const std::string dir_missing = "packaged Vandrel runtime directory is unavailable";
    const std::string exe_missing = "packaged Vandrel runtime executable is unavailable";
    struct Case {
        fs::path dir;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {good, ""},
        {root_ / "linked-dir", ""},
        {linked_exe, ""},
        {exe_is_dir, exe_missing},
        {empty, exe_missing},
        {root_ / "file", dir_missing},
        {root_ / "absent", dir_missing},
    };
    for (const Case& c : cases) {
        auto result = PackagedRuntimeAppState::from_runtime_dir(c.dir.string());
        if (c.error.empty()) {
            ASSERT_TRUE(result) << c.dir;
            EXPECT_EQ(result.value(), c.dir.string() + "/palvatrenook-extract-engine");
        } else {
            ASSERT_FALSE(result) << c.dir;
            EXPECT_EQ(result.error(), c.error) << c.dir;
        }
    }
}

// One process-wide value: the registration cases run in order in one test.
TEST(RegisterRuntimeExecutable, SetOnceForTheProcess) {
    EXPECT_FALSE(packaged_runtime_executable());
    EXPECT_TRUE(
        register_runtime_executable("/opt/app/resources/engine/palvatrenook-extract-engine"));
    EXPECT_TRUE(
        register_runtime_executable("/opt/app/resources/engine/palvatrenook-extract-engine"));
    EXPECT_TRUE(
        register_runtime_executable("/opt/app//resources/engine/palvatrenook-extract-engine/"));
    auto other = register_runtime_executable("/opt/other/palvatrenook-extract-engine");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "packaged Vandrel runtime executable was already registered");
    EXPECT_EQ(packaged_runtime_executable().value(),
              "/opt/app/resources/engine/palvatrenook-extract-engine");
}

}  // namespace
}  // namespace pv
