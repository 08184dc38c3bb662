// Reading below a folder without following links: through openat2, through
// the walk used where the kernel lacks it (and on macOS), and SourceFolder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "core/files.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;

// root/dir/file, root/dir/file_link -> file, root/dir_link -> dir,
// root/escape -> / (a way out).
fs::path make_tree(const fs::path& root) {
    fs::create_directories(root / "dir");
    std::ofstream(root / "dir" / "file") << "inside";
    fs::create_symlink("file", root / "dir" / "file_link");
    fs::create_symlink(root / "dir", root / "dir_link");
    fs::create_symlink("/", root / "escape");
    return root;
}

TEST(OpenBeneath, both_ways_refuse_every_link_and_every_escape) {
    testing::TempFolder temp;
    fs::path root = make_tree(temp.path() / "root");
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    struct Case {
        const char* relative;
        int error;  // 0: opens and reads "inside"
    };
    const Case cases[] = {
        {"dir/file", 0},
        {"dir_link/file", ELOOP},
        {"dir/file_link", ELOOP},
        {"escape/etc/passwd", ELOOP},
        {"dir/none", ENOENT},
        {"dir/file/x", ENOTDIR},
        {"../root/dir/file", EINVAL},
        {"dir/../dir/file", EINVAL},
        {"./dir/file", EINVAL},
        {"dir//file", EINVAL},
        {"/etc/passwd", EINVAL},
        {"", EINVAL},
    };
    for (auto open_fn : {&open_beneath, &open_beneath_by_walk}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(open_fn == &open_beneath ? "openat2 " : "walk ") + c.relative);
            errno = 0;
            int fd = open_fn(dir, c.relative, O_RDONLY);
            if (c.error == 0) {
                ASSERT_GE(fd, 0) << std::strerror(errno);
                char buffer[16] = {};
                EXPECT_EQ(::read(fd, buffer, sizeof buffer), 6);
                EXPECT_STREQ(buffer, "inside");
                ::close(fd);
            } else {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(errno, c.error) << std::strerror(errno);
            }
        }
    }
    ::close(dir);
}

TEST(SourceFolderTest, only_the_folder_itself_is_followed) {
    testing::TempFolder temp;
    fs::path root = make_tree(temp.path() / "root");
    fs::create_symlink(root, temp.path() / "root_link");
    auto folder = SourceFolder::open(temp.path() / "root_link");
    ASSERT_TRUE(folder);
    struct Case {
        const char* relative;
        FileKind kind;
    };
    const Case cases[] = {
        {"dir", FileKind::directory},         {"dir/file", FileKind::regular},
        {"dir_link", FileKind::symlink},      {"dir_link/file", FileKind::symlink},
        {"dir/file_link", FileKind::symlink}, {"escape/etc/passwd", FileKind::symlink},
        {"none", FileKind::missing},          {"dir/file/x", FileKind::missing},
        {"../root", FileKind::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(folder->kind(c.relative), c.kind);
    }
    auto inside = folder->read_small_file("dir/file", 64, "source_snapshot_unreadable");
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, "inside");
    for (const char* relative : {"dir_link/file", "dir/file_link", "escape/etc/passwd"}) {
        SCOPED_TRACE(relative);
        auto refused = folder->read_small_file(relative, 1u << 20, "source_snapshot_unreadable");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "source_snapshot_unreadable");
        EXPECT_FALSE(
            folder->copy_file_hashed(relative, temp.path() / "copy", "source_snapshot_unreadable"));
        EXPECT_FALSE(
            folder->copy_file(relative, temp.path() / "copy", "source_snapshot_unreadable"));
        EXPECT_FALSE(fs::exists(temp.path() / "copy"));
    }
    EXPECT_EQ(SourceFolder::open(root / "dir" / "file").error(), FileKind::other);
    EXPECT_EQ(SourceFolder::open(root / "none").error(), FileKind::missing);
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A copy that nothing hashes (a database snapshot) is the file byte for byte,
// on the same file system and across to another (where the kernel will not
// copy between them), and leaves nothing behind when it cannot be made.
TEST(SourceFolderTest, an_unhashed_copy_is_the_file_or_nothing) {
    testing::TempFolder temp;
    fs::create_directories(temp.path() / "root");
    std::string content(3u << 20, '\0');
    std::mt19937 random(7);
    for (char& c : content) c = static_cast<char>(random());
    std::ofstream(temp.path() / "root" / "db", std::ios::binary) << content;
    auto folder = SourceFolder::open(temp.path() / "root");
    ASSERT_TRUE(folder);

    std::vector<fs::path> targets{temp.path() / "copy"};
    if (fs::is_directory("/dev/shm"))
        targets.push_back(fs::path("/dev/shm") / temp.path().filename());
    for (const auto& target : targets) {
        SCOPED_TRACE(target.string());
        auto copied = folder->copy_file("db", target, "source_snapshot_copy_failed");
        ASSERT_TRUE(copied) << copied.error().message;
        EXPECT_EQ(*copied, content.size());
        EXPECT_EQ(bytes_of(target), content);
        EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        // The target must be new.
        EXPECT_FALSE(folder->copy_file("db", target, "source_snapshot_copy_failed"));
        EXPECT_EQ(bytes_of(target), content);
        fs::remove(target);
    }

    // Past the file-size limit the copy fails as a write that failed.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 1u << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto refused = folder->copy_file("db", temp.path() / "copy", "source_snapshot_copy_failed");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "source_snapshot_copy_failed");
    EXPECT_EQ(refused.error().failure_class, FailureClass::output);
    EXPECT_FALSE(fs::exists(temp.path() / "copy"));
}

}  // namespace
}  // namespace pv::engine
