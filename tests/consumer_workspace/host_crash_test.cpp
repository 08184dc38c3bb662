// The host killed (kill -9) with the fake engine: its engine child dies with
// it; a later start takes away what the dead host's record names and only
// that (nothing behind a link, nothing of another user, nothing named for
// another process); a second running copy of the program, in another
// service environment, never touches what a live one holds. The records
// are kept where no one else can put anything: whatever is planted at the
// name older builds used, a FIFO among a dead record's markers, or a record
// naming a live copy's PDF changes nothing, and a sweep cut short is
// finished by the next start.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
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

// The host records in the temporary directory, wherever the records
// folder is: "<folder>/host-<hex>" for each.
std::vector<std::string> host_records(const std::string& tmp) {
    std::vector<std::string> out;
    for (const auto& name : list_dir(tmp)) {
        const std::string folder = tmp + "/" + name;
        if (!name.starts_with("palvatrenook-hosts-") || fs::is_symlink(folder) ||
            !fs::is_directory(folder))
            continue;
        for (const auto& record : list_dir(folder))
            if (record.starts_with("host-")) out.push_back(folder + "/" + record);
    }
    return out;
}

// A host that held a rendered PDF, killed: its path.
std::string crashed_with_a_held_pdf(CrashFixture& fx) {
    const std::string held = fx.tmp() + "/palvatrenook-consumer-pdf-1-" + kHex + ".pdf";
    fx.scenario["render-consumer-pdf"] = rendering_step(held);
    auto driver = fx.start();
    driver->send(generate_line());
    EXPECT_NE(driver->read_line().find("\"reply\""), std::string::npos);
    driver->kill_now();
    return held;
}

TEST(HostRecords, a_planted_records_folder_is_never_used_and_the_next_start_still_sweeps) {
    struct Case {
        const char* name;
        std::function<void(const std::string& at, CrashFixture&)> plant;
        bool needs_root;
    };
    const Case cases[] = {
        {"a folder open to all",
         [](const std::string& at, CrashFixture&) {
             make_dirs(at);
             ASSERT_EQ(::chmod(at.c_str(), 01777), 0);
         },
         false},
        {"a link to a private folder",
         [](const std::string& at, CrashFixture& fx) {
             make_dirs(fx.path("elsewhere"));
             ASSERT_EQ(::chmod(fx.path("elsewhere").c_str(), 0700), 0);
             make_symlink(fx.path("elsewhere"), at);
         },
         false},
        {"a file", [](const std::string& at, CrashFixture&) { write_file(at, "planted"); }, false},
        {"a FIFO",
         [](const std::string& at, CrashFixture&) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); },
         false},
        {"another user's private folder",
         [](const std::string& at, CrashFixture&) {
             make_dirs(at);
             ASSERT_EQ(::chmod(at.c_str(), 0700), 0);
             ASSERT_EQ(::chown(at.c_str(), 4242, 4242), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;
        CrashFixture fx;
        const std::string planted = "palvatrenook-hosts-" + std::to_string(::getuid());
        c.plant(fx.tmp() + "/" + planted, fx);
        const std::string held = crashed_with_a_held_pdf(fx);
        const std::string said = fx.start()->finish();
        EXPECT_FALSE(exists_no_follow(held)) << "the crashed host kept no record: " << said;
        EXPECT_EQ(list_dir(fx.tmp()), std::vector<std::string>{planted});
        if (fs::is_directory(fx.path("elsewhere"))) {
            EXPECT_EQ(list_dir(fx.path("elsewhere")), std::vector<std::string>{});
        }
    }
}

// A FIFO among a dead record's markers is never opened to wait on: the rest
// of the record is still taken, and the record goes.
TEST(HostRecords, a_fifo_marker_does_not_hold_up_the_sweep) {
    for (const std::string& marker : {"child-999999-" + kHex, "pdf-" + kHex, "taking-" + kHex}) {
        SCOPED_TRACE(marker);
        CrashFixture fx;
        const std::string held = crashed_with_a_held_pdf(fx);
        const auto records = host_records(fx.tmp());
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(::mkfifo((records[0] + "/" + marker).c_str(), 0600), 0);
        fx.start()->finish();
        EXPECT_FALSE(exists_no_follow(held));
        EXPECT_EQ(list_dir(fx.tmp()), std::vector<std::string>{});
    }
}

// A dead record that names a running copy's PDF, by name alone or with the
// very file's device and inode, takes nothing from it: its delivery or
// discard still finds it.
TEST(HostRecords, a_record_naming_a_live_copys_pdf_takes_nothing) {
    for (const bool with_file : {false, true}) {
        SCOPED_TRACE(with_file ? "name and file" : "name");
        CrashFixture fx;
        const std::string held = fx.tmp() + "/palvatrenook-consumer-pdf-1-" + kHex + ".pdf";
        fx.scenario["render-consumer-pdf"] = rendering_step(held);
        auto running = fx.start();
        running->send(generate_line());
        ASSERT_NE(running->read_line().find("\"reply\""), std::string::npos);
        const auto records = host_records(fx.tmp());
        ASSERT_EQ(records.size(), 1u);
        const std::string planted =
            fs::path(records[0]).parent_path().string() + "/host-" + std::string(32, 'e');
        make_dirs(planted);
        ASSERT_EQ(::chmod(planted.c_str(), 0700), 0);
        write_file(planted + "/lock", "");
        struct stat st {};
        ASSERT_EQ(::stat(held.c_str(), &st), 0);
        const std::string name = fs::path(held).filename();
        write_file(planted + "/pdf-" + std::string(32, 'f'),
                   with_file ? nlohmann::json{{"name", name},
                                              {"dev", static_cast<std::uint64_t>(st.st_dev)},
                                              {"ino", static_cast<std::uint64_t>(st.st_ino)}}
                                   .dump()
                             : name);

        fx.start()->finish();
        EXPECT_TRUE(exists_no_follow(held));
        EXPECT_EQ(nlohmann::json::parse(running->call("discard_consumer_pdf " +
                                                      nlohmann::json{{"pdfPath", held}}.dump())),
                  (nlohmann::json{{"reply", nullptr}}));
        running->finish();
    }
}

// Waits for the first entry to go from `folder`; false after 60 s.
bool first_removal_in(const std::string& folder, const std::function<void()>& start) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0 || ::inotify_add_watch(fd, folder.c_str(), IN_DELETE) < 0) return false;
    start();
    pollfd ready{fd, POLLIN, 0};
    const bool removed = ::poll(&ready, 1, 60000) == 1;
    ::close(fd);
    return removed;
}

// A start after a crash killed in the middle of removing a dead child's work
// folder (a long removal, as a delivery of thousands of attachments gives):
// the folder, changed by the removal, no longer shows that the child made
// it, and the next start finishes what was begun.
TEST(HostRecords, a_sweep_cut_short_is_finished_at_the_next_start) {
    CrashFixture fx;
    const std::string work = fx.tmp() + "/palvatrenook-engine-${pid}-AbC123";
    constexpr int kFiles = 20000;
    nlohmann::json files = {{{"path", work}, {"dir", true}}};
    for (int i = 0; i < kFiles; ++i)
        files.push_back({{"path", work + "/attachment-" + std::to_string(i)}, {"content", "x"}});
    fx.scenario["render-consumer-pdf"] = {{"files", files}, {"sleep_after_ms", 60000}};
    auto first = fx.start();
    first->send(generate_line());
    const pid_t engine = fx.engine_pid();
    ASSERT_GT(engine, 0);
    const std::string folder =
        fx.tmp() + "/palvatrenook-engine-" + std::to_string(engine) + "-AbC123";
    ASSERT_TRUE(
        wait_until([&] { return exists_no_follow(folder) && list_dir(folder).size() == kFiles; },
                   std::chrono::seconds(60)));
    first->kill_now();
    ASSERT_TRUE(wait_until([&] { return process_gone(engine); }, std::chrono::seconds(5)));
    // Past the ten seconds after its host's last sign of life in which any
    // change still counts as the child's own.
    std::this_thread::sleep_for(std::chrono::milliseconds(10500));

    std::unique_ptr<DriverProcess> second;
    ASSERT_TRUE(first_removal_in(folder, [&] { second = fx.start(); }));
    second->kill_now();
    ASSERT_TRUE(exists_no_follow(folder)) << "the sweep was not cut short";
    ASSERT_LT(list_dir(folder).size(), static_cast<std::size_t>(kFiles));

    // The sweep runs beside the start; the exit waits for it only so long,
    // so the folder is awaited while the third copy runs.
    auto third = fx.start();
    EXPECT_TRUE(wait_until([&] { return !exists_no_follow(folder); }, std::chrono::seconds(60)));
    third->finish();
    EXPECT_EQ(list_dir(fx.tmp()), std::vector<std::string>{});
}

}  // namespace
}  // namespace pv::test
