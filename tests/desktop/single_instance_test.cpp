// The per-user single-instance socket, in a private runtime folder.
#include "desktop/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/paths.h"

namespace {

using namespace pv::desktop;
namespace fs = std::filesystem;

constexpr const char* kId = "co.palvatrenook.test";

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pv-single-instance-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir_);
    }
    std::string socket_path() const { return dir_ + "/" + kId + ".sock"; }
    std::string dir_;
};

TEST_F(SingleInstanceTest, SecondLaunchIsHandedToTheFirst) {
    auto first = claim_single_instance(kId, {"/", {"palvatrenook"}});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->listener);
    EXPECT_FALSE(first->handed_off);
    struct stat st {};
    ASSERT_EQ(lstat(socket_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);

    std::optional<SecondLaunch> received;
    std::thread listener([&] {
        // The listening socket is non-blocking; wait for the launch.
        for (int i = 0; i < 500 && !received; ++i) {
            received = first->listener->accept_one();
            if (!received) usleep(10000);
        }
    });
    auto second = claim_single_instance(kId, {"/work/x", {"palvatrenook", "/some/file.xml", ""}});
    listener.join();
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(second->handed_off);
    EXPECT_FALSE(second->listener);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->cwd, "/work/x");
    EXPECT_EQ(received->args, (std::vector<std::string>{"palvatrenook", "/some/file.xml", ""}));

    // Released: the socket is gone and the next launch becomes the first.
    first->listener->release();
    EXPECT_FALSE(fs::exists(socket_path()));
    auto third = claim_single_instance(kId, {"/", {}});
    ASSERT_TRUE(third) << third.error();
    EXPECT_TRUE(third->listener);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedInstanceIsTakenOver) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);  // bound, never listening: what a crash leaves behind
    auto claim = claim_single_instance(kId, {"/", {}});
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_TRUE(claim->listener);
}

TEST_F(SingleInstanceTest, AnotherKindOfFileAtTheSocketPathIsLeftAlone) {
    std::ofstream(socket_path()) << "not a socket";
    auto claim = claim_single_instance(kId, {"/", {}});
    EXPECT_FALSE(claim);
    EXPECT_TRUE(fs::is_regular_file(socket_path()));
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderAPrivateTmpFolderIsUsed) {
    unsetenv("XDG_RUNTIME_DIR");
    auto dir = single_instance_dir(kId);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, "/tmp/" + std::string(kId) + "-" + std::to_string(getuid()));
    struct stat st {};
    ASSERT_EQ(lstat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Opened to others, it is no longer trusted.
    chmod(dir->c_str(), 0755);
    EXPECT_FALSE(single_instance_dir(kId));
    fs::remove_all(*dir);
    // A relative runtime folder is not used either.
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    auto fallback = single_instance_dir(kId);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->front(), '/');
    fs::remove_all(*fallback);
}

TEST(AppDataDir, FromXdgDataHomeOrHome) {
    struct Case {
        const char* data_home;
        const char* home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/co.palvatrenook.vandrel"},
        {"relative", "/home/u", "/home/u/.local/share/co.palvatrenook.vandrel"},
        {"", "/home/u", "/home/u/.local/share/co.palvatrenook.vandrel"},
        {nullptr, "/home/u", "/home/u/.local/share/co.palvatrenook.vandrel"},
        {nullptr, nullptr, std::nullopt},
        {"relative", "also-relative", std::nullopt},
    };
    const char* saved_data = std::getenv("XDG_DATA_HOME");
    const char* saved_home = std::getenv("HOME");
    const std::string keep_data = saved_data ? saved_data : "";
    const std::string keep_home = saved_home ? saved_home : "";
    for (const Case& c : cases) {
        c.data_home ? setenv("XDG_DATA_HOME", c.data_home, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(app_data_dir("co.palvatrenook.vandrel"), c.expected);
    }
    saved_data ? setenv("XDG_DATA_HOME", keep_data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    saved_home ? setenv("HOME", keep_home.c_str(), 1) : unsetenv("HOME");
}

TEST(PathJoin, Segments) {
    EXPECT_EQ(join_path({"/home/u", "Library", "Application Support", "MobileSync", "Backup"}),
              "/home/u/Library/Application Support/MobileSync/Backup");
    EXPECT_EQ(join_path({"/home/u/", "a"}), "/home/u/a");
    EXPECT_EQ(join_path({"a", "", "b"}), "a/b");
    EXPECT_EQ(join_path({"/a", "/b", "c"}), "/b/c");
    EXPECT_EQ(join_path({}), "");
    EXPECT_EQ(join_path({"/a", std::string("b\0c", 3)}), std::nullopt);
}

TEST(ResourcePath, BesideTheExecutable) {
    auto resolved = resolve_resource("palvatrenook-extract-engine");
    ASSERT_TRUE(resolved);
    auto exe = executable_path();
    ASSERT_TRUE(exe);
    EXPECT_EQ(*resolved,
              fs::path(*exe).parent_path().string() + "/resources/palvatrenook-extract-engine");
    for (const char* bad : {"", "/etc", "../x", "a/../../x"}) {
        EXPECT_FALSE(resolve_resource(bad)) << bad;
    }
}

}  // namespace
