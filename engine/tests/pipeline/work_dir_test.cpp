// The engine's private working folder: 0700, removed with its owner, and
// folders left by killed runs swept on the next start.
#include "core/work_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/files.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;

TEST(WorkDir, private_removed_and_abandoned_folders_swept) {
    testing::TempFolder temp;
    std::string old = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    // A folder of a process that no longer exists, one of a living process
    // (this one) and one that is not ours by name.
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    fs::path dead = temp.path() / ("palvatrenook-engine-" + std::to_string(child) + "-abcdef");
    fs::path alive = temp.path() / ("palvatrenook-engine-" + std::to_string(getpid()) + "-abcdef");
    fs::path other = temp.path() / "palvatrenook-engine-notapid-abcdef";
    for (const auto& dir : {dead, alive, other}) {
        fs::create_directories(dir);
        std::ofstream(dir / "sms.db") << "copy";
    }
    fs::path made;
    {
        auto work = WorkDir::create();
        ASSERT_TRUE(work.ok());
        made = (*work)->path();
        struct stat st {};
        ASSERT_EQ(::lstat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::ofstream((*work)->fresh_path("snapshot")) << "data";
        EXPECT_FALSE(fs::exists(dead));
        EXPECT_TRUE(fs::exists(alive));
        EXPECT_TRUE(fs::exists(other));
    }
    EXPECT_FALSE(fs::exists(made));
    if (old.empty()) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", old.c_str(), 1);
    }
}

}  // namespace
}  // namespace pv::engine
