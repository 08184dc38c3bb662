// The host killed (kill -9) with the fake engine: its engine child dies with
// it; a later start takes away what the dead host's record names and only
// that (nothing behind a link, nothing of another user, nothing named for
// another process); a second running copy of the program, in another
// service environment, never touches what a live one holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "consumer_commands/temp_pdf_leftovers.h"
#include "driver_process.h"
#include "python_runtime/child_marker.h"
#include "workflow_fixture.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kHex = "0123456789abcdef0123456789abcdef";

struct CrashFixture : WorkflowFixture {
    // Writes the scenario and starts a driver with the fake engine.
    std::unique_ptr<DriverProcess> start(const std::vector<std::string>& extra = {}) {
        nlohmann::json written = scenario;
        written["record"] = path("runs.jsonl");
        write_file(path("scenario.json"), written.dump());
        std::vector<std::string> args = {"--engine", PV_FAKE_ENGINE_PATH};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<DriverProcess>(PV_COMMAND_DRIVER_PATH, args, environment);
    }
    // The pid of the n-th engine run, once it has started (0 after 10 s).
    pid_t engine_pid(std::size_t n = 0) const {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            const auto runs = engine_runs();
            if (runs.size() > n) return runs[n]["pid"].get<pid_t>();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A render child that writes its temporary PDF and its work folder, then
// keeps running.
nlohmann::json long_render(const std::string& tmp, const nlohmann::json& more = {}) {
    nlohmann::json files = {
        {{"path", tmp + "/palvatrenook-engine-${pid}-AbC123"}, {"dir", true}},
        {{"path", tmp + "/palvatrenook-engine-${pid}-AbC123/1-sms.db"}, {"content", "messages"}},
        {{"path", tmp + "/palvatrenook-consumer-pdf-${pid}-" + kHex + ".pdf"},
         {"content", "%PDF the conversation"}}};
    for (const auto& f : more) files.push_back(f);
    return {{"files", files}, {"sleep_after_ms", 60000}};
}

TEST(HostCrash, the_engine_child_dies_with_its_host) {
    CrashFixture fx;
    fx.scenario["render-consumer-pdf"] = long_render(fx.tmp());
    auto driver = fx.start();
    driver->send(generate_line());
    const pid_t engine = fx.engine_pid();
    ASSERT_GT(engine, 0);
    driver->kill_now();
    EXPECT_TRUE(wait_until([&] { return process_gone(engine); }, std::chrono::seconds(5)))
        << "the engine runs on without its host";
    if (!process_gone(engine)) ::kill(engine, SIGKILL);
}

TEST(HostCrash, a_start_takes_only_what_the_dead_host_owned) {
    CrashFixture fx;
    const std::string user = fx.path("user");
    make_dirs(user);
    write_file(user + "/letter.txt", "the user's own");
    // A held PDF, and a render child killed with the host half way. Its work
    // folder holds a link to the user's folder, which must not be followed.
    const std::string held = fx.tmp() + "/palvatrenook-consumer-pdf-1-" + kHex + ".pdf";
    fx.scenario["render-consumer-pdf"] = {
        rendering_step(held),
        long_render(fx.tmp(), {{{"path", fx.tmp() + "/palvatrenook-engine-${pid}-AbC123/link"},
                                {"symlink", user}}})};
    auto driver = fx.start();
    driver->send(generate_line());
    ASSERT_FALSE(driver->read_line().empty());
    driver->send(generate_line());
    const pid_t engine = fx.engine_pid(1);
    ASSERT_GT(engine, 0);
    const std::string pid = std::to_string(engine);
    const std::string child_pdf = "palvatrenook-consumer-pdf-" + pid + "-" + kHex + ".pdf";
    ASSERT_TRUE(wait_until([&] { return exists_no_follow(fx.tmp() + "/" + child_pdf); },
                           std::chrono::seconds(10)));
    driver->kill_now();
    ASSERT_TRUE(wait_until([&] { return process_gone(engine); }, std::chrono::seconds(5)));

    // Beside them, names the dead host never owned: another pid's, another
    // user's, and its held PDF swapped for a link to the user's file.
    const std::string other_pid = "palvatrenook-consumer-pdf-1-" + std::string(32, 'a') + ".pdf";
    write_file(fx.tmp() + "/" + other_pid, "%PDF someone else's");
    const std::string other_user =
        "palvatrenook-consumer-pdf-" + pid + "-" + std::string(32, 'b') + ".pdf";
    write_file(fx.tmp() + "/" + other_user, "%PDF another user's");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((fx.tmp() + "/" + other_user).c_str(), 4242, 4242), 0);
    }
    ASSERT_EQ(::unlink(held.c_str()), 0);
    make_symlink(user + "/letter.txt", held);

    fx.start()->finish();
    std::vector<std::string> kept = {fs::path(held).filename(), other_pid};
    if (root) kept.push_back(other_user);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(list_dir(fx.tmp()), kept);
    EXPECT_EQ(read_file(user + "/letter.txt"), "the user's own");
}

TEST(HostCrash, a_running_copy_in_another_environment_keeps_what_it_holds) {
    CrashFixture fx;
    const std::string held = fx.tmp() + "/palvatrenook-consumer-pdf-1-" + kHex + ".pdf";
    fx.scenario["render-consumer-pdf"] = {rendering_step(held), long_render(fx.tmp())};
    auto running = fx.start();
    running->send(generate_line());
    ASSERT_FALSE(running->read_line().empty());
    running->send("& " + generate_line());
    const pid_t engine = fx.engine_pid(1);
    ASSERT_GT(engine, 0);
    const std::string child_pdf =
        fx.tmp() + "/palvatrenook-consumer-pdf-" + std::to_string(engine) + "-" + kHex + ".pdf";
    ASSERT_TRUE(wait_until([&] { return exists_no_follow(child_pdf); }, std::chrono::seconds(10)));
    const auto before = list_dir(fx.tmp());

    fx.start({"--environment", "staging"})->finish();
    EXPECT_EQ(list_dir(fx.tmp()), before);
    EXPECT_FALSE(process_gone(engine));
    EXPECT_EQ(nlohmann::json::parse(running->call("discard_consumer_pdf " +
                                                  nlohmann::json{{"pdfPath", held}}.dump())),
              (nlohmann::json{{"reply", nullptr}}));
    // Its engine stopped from outside: the running copy takes away what the
    // child wrote, and its exit what it still holds.
    ::kill(engine, SIGKILL);
    running->finish();
    EXPECT_EQ(list_dir(fx.tmp()), std::vector<std::string>{});
}

// A pid comes round again: of the files that carry a child's pid, only
// those last changed while the child lived are its own.
TEST(HostCrash, a_child_owns_only_what_it_changed_while_it_lived) {
    WorkflowFixture fx;
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    auto name = [](char c) {
        return "palvatrenook-consumer-pdf-777-" + std::string(32, c) + ".pdf";
    };
    write_file(fx.tmp() + "/" + name('a'), "%PDF made before the child");
    pause();
    const std::int64_t started = python_runtime::coarse_now_ns();
    pause();
    write_file(fx.tmp() + "/" + name('b'), "%PDF the child's");
    write_file(fx.tmp() + "/palvatrenook-consumer-pdf-778-" + kHex + ".pdf", "%PDF another pid");
    pause();
    const std::int64_t ended = python_runtime::now_ns();
    pause();
    write_file(fx.tmp() + "/" + name('c'), "%PDF made after the child");

    auto leftovers =
        consumer_commands::TempPdfLeftovers::in_temp_dir(directory_fd::open_no_follow(fx.tmp()));
    ASSERT_TRUE(leftovers);
    leftovers->child_started(777, started);
    leftovers->child_ended(ended);
    leftovers->remove();
    EXPECT_EQ(list_dir(fx.tmp()),
              (std::vector<std::string>{name('a'), name('c'),
                                        "palvatrenook-consumer-pdf-778-" + kHex + ".pdf"}));
}

}  // namespace
}  // namespace pv::test
