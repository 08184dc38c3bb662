// The command driver's own input and start-up failures: a bad seam line ends
// the run with a message instead of an abort, and the engine folder made for
// --engine is gone however the driver ends.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "driver_session.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

TEST(CommandDriver, BadLastLeaseNumbersEndTheRunWithAMessage) {
    for (const char* number :
         {"", "x", "-1", "+5", " 5", "5 ", "1e3", "18446744073709551616", "99999999999999999999"}) {
        SCOPED_TRACE(std::string("!last-lease ") + number);
        auto run = test::run_driver(
            {std::string("!last-lease ") + number, "begin_update_protected_workflow {}"},
            {"--engine", "/bin/true"});
        EXPECT_EQ(run.exit_status, 2) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find("line 1: !last-lease needs a decimal number"),
                  std::string::npos)
            << run.stderr_text;
        EXPECT_TRUE(run.stdout_lines.empty());
    }
    auto run = test::run_driver({"!last-lease 41", "begin_update_protected_workflow {}"},
                                {"--engine", "/bin/true"});
    EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_EQ(run.stdout_lines.size(), 1u);
    EXPECT_EQ(run.stdout_lines[0], R"({"reply":"42"})");
}

// The driver's engine folders in /tmp whose link points at `target`.
std::vector<std::string> engine_folders_for(const fs::path& target) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/tmp", error)) {
        const std::string name = entry.path().filename();
        if (name.rfind("pv-command-driver-engine-", 0) != 0) continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "palvatrenook-extract-engine", unreadable) == target) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(CommandDriver, EngineFolderIsRemovedHoweverTheDriverEnds) {
    char pattern[] = "/tmp/pv-command-driver-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path scratch = pattern;
    // A path of this test's own, so that only its folders are looked for.
    const fs::path engine = scratch / "engine";
    fs::create_symlink("/bin/true", engine);
    struct Case {
        const char* name;
        fs::path engine;
        std::vector<std::string> more_options;
        std::map<std::string, std::string> environment;
        int exit_status;
        const char* message;
    };
    const Case cases[] = {
        {"a normal run", engine, {}, {}, 0, ""},
        {"no engine behind the path",
         scratch / "missing",
         {},
         {},
         1,
         "packaged Vandrel runtime executable is unavailable"},
        {"no app-data folder",
         engine,
         {},
         {{"HOME", ""}, {"XDG_DATA_HOME", ""}},
         1,
         "the application data directory is unavailable"},
        {"an unknown option after --engine",
         engine,
         {"--colour", "red"},
         {},
         2,
         "unknown option --colour"},
        {"updater settings that are not JSON",
         engine,
         {"--updater-settings", "{"},
         {},
         2,
         "--updater-settings is not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--engine", c.engine.string()};
        args.insert(args.end(), c.more_options.begin(), c.more_options.end());
        auto run = test::run_driver({"get_service_environment {}"}, args, c.environment);
        EXPECT_EQ(run.exit_status, c.exit_status) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(c.message), std::string::npos) << run.stderr_text;
        // A fatal start-up stop leaves through _exit; the folder goes when
        // the driver has gone.
        auto left = engine_folders_for(c.engine);
        for (int i = 0; i < 500 && !left.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            left = engine_folders_for(c.engine);
        }
        EXPECT_TRUE(left.empty()) << left.front();
    }
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace pv
