#include "python_runtime/runner.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "fake_engine_support.h"

namespace rt = pv::python_runtime;
using K = rt::PythonRuntimeBridgeErrorKind;
using rt::RuntimeCommand;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

const std::string REPLY = R"({"ok":true,"command":"render-consumer-pdf","result":{}})"
                          "\n";

class RunnerTest : public ::testing::Test {
  protected:
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { ::unsetenv("PV_TEST_ENGINE_TIME_LIMIT_MS"); }

    pv::Result<rt::RunOutput, rt::PythonRuntimeBridgeError> run(
        const json& step, RuntimeCommand command = RuntimeCommand::RenderConsumerPdf,
        std::string request = "{}") {
        json scenario = {{std::string(rt::runtime_command_name(command)), step},
                         {"record", dir_.root() + "/record.jsonl"}};
        pv::test::FakeEngineExecutor executor(pv::test::write_scenario(dir_.root(), scenario));
        if (command == RuntimeCommand::Version) return rt::run_runtime_command(executor, command);
        return rt::run_runtime_command(executor, command, [request] { return request; });
    }

    pv::test::PrivateTempDir dir_;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The engines below would run for 20 s or more. A run that ends in under
// half that did not wait for them, however busy the machine (these tests
// also run under the thread sanitizer beside the whole suite).
constexpr double kWellBeforeTheEngineEnds = 10.0;

std::size_t open_descriptors() {
    std::size_t n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (d && ::readdir(d)) ++n;
    if (d) ::closedir(d);
    return n;
}

TEST_F(RunnerTest, OutputCapsHoldExactlyAndStopAtOnce) {
    struct Case {
        const char* name;
        const char* stream;
        int count;
        std::optional<K> kind;
    };
    const Case cases[] = {
        {"stdout at the cap", "stdout_repeat", 262144, std::nullopt},
        {"stdout one byte over", "stdout_repeat", 262145, K::RuntimeStdoutTooLarge},
        {"stderr at the cap", "stderr_repeat", 65536, std::nullopt},
        {"stderr one byte over", "stderr_repeat", 65537, K::RuntimeStderrTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine sleeps after writing: an over-cap stream must end the
        // run at once, not when the engine would have exited.
        json step = {{c.stream, {{"text", "x"}, {"count", c.count}}},
                     {"sleep_after_ms", c.kind ? 20000 : 0}};
        auto start = Clock::now();
        auto r = run(step);
        if (!c.kind) {
            ASSERT_TRUE(r.ok());
            const auto& bytes =
                std::string(c.stream) == "stdout_repeat" ? r->stdout_bytes : r->stderr_bytes;
            EXPECT_EQ(bytes.size(), static_cast<std::size_t>(c.count));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().kind, *c.kind);
            EXPECT_EQ(r.error().command, RuntimeCommand::RenderConsumerPdf);
            EXPECT_LT(seconds_since(start), kWellBeforeTheEngineEnds);
        }
    }
}

TEST_F(RunnerTest, EngineThatNeverReadsALargeRequestFailsStdin) {
    auto r = run({{"read_stdin", false}, {"stdout", REPLY}}, RuntimeCommand::RenderConsumerPdf,
                 std::string(4 << 20, 'x'));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::RuntimeStdinFailed);
}

TEST_F(RunnerTest, TimeLimitKillsTheEngine) {
    ::setenv("PV_TEST_ENGINE_TIME_LIMIT_MS", "400", 1);
    auto start = Clock::now();
    auto r = run({{"delay_ms", 30000}, {"stdout", REPLY}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::RuntimeTimeout);
    EXPECT_GE(seconds_since(start), 0.4);
    EXPECT_LT(seconds_since(start), kWellBeforeTheEngineEnds);
}

TEST_F(RunnerTest, GrandchildHoldingThePipesCannotHoldTheRun) {
    ::setenv("PV_TEST_ENGINE_TIME_LIMIT_MS", "400", 1);
    auto start = Clock::now();
    auto r = run({{"grandchild_sleep_ms", 20000}, {"stdout", REPLY}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::RuntimeTimeout);
    EXPECT_LT(seconds_since(start), kWellBeforeTheEngineEnds);
}

// The test scale replaces the sub-commands' own limits only when it is a
// positive whole number of milliseconds; without it, or with anything else,
// a run gets its sub-command's limit from the table.
TEST_F(RunnerTest, OnlyAWellFormedTestScaleReplacesTheLimits) {
    const std::optional<const char*> ignored[] = {std::nullopt, "",     "0", "-400",
                                                  "400ms",      " 400", "x"};
    for (int i = 0; i <= static_cast<int>(RuntimeCommand::InspectWhatsappAndroidExport); ++i) {
        const auto command = static_cast<RuntimeCommand>(i);
        SCOPED_TRACE(std::string(rt::runtime_command_name(command)));
        const std::chrono::milliseconds own = rt::runtime_command_info(command).time_limit;
        for (const auto& value : ignored) {
            if (value) {
                ::setenv("PV_TEST_ENGINE_TIME_LIMIT_MS", *value, 1);
            } else {
                ::unsetenv("PV_TEST_ENGINE_TIME_LIMIT_MS");
            }
            EXPECT_EQ(rt::effective_time_limit(command), own) << value.value_or("(unset)");
        }
        ::setenv("PV_TEST_ENGINE_TIME_LIMIT_MS", "400", 1);
        EXPECT_EQ(rt::effective_time_limit(command), std::chrono::milliseconds(400));
    }
}

TEST_F(RunnerTest, SignalAfterAReplyReachesTheEnvelopeAsSignalled) {
    auto r = run({{"stdout", REPLY}, {"signal", SIGTERM}});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(WIFSIGNALED(r->wait_status));
    EXPECT_EQ(r->stdout_bytes, REPLY);
}

TEST_F(RunnerTest, ChildGetsItsArgumentDirectoryAndRequest) {
    ASSERT_TRUE(run({{"stdout", REPLY}}, RuntimeCommand::RenderConsumerPdf, R"({"a":1})").ok());
    ASSERT_TRUE(run({{"stdout", "x"}, {"exit_code", 0}}, RuntimeCommand::Version).ok());
    auto lines = pv::test::read_record(dir_.root() + "/record.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["argv"].size(), 2u);
    EXPECT_EQ(lines[0]["argv"][1], "render-consumer-pdf");
    EXPECT_EQ(lines[0]["stdin"], R"({"a":1})");
    EXPECT_EQ(lines[0]["cwd"], dir_.root());
    // The host ignores SIGPIPE; the child starts with the default, and it
    // holds no descriptor but its own three pipes.
    EXPECT_EQ(lines[0]["sigpipe_default"], true);
    EXPECT_EQ(lines[0]["open_fds"], json::array({0, 1, 2}));
    EXPECT_EQ(lines[1]["argv"][1], "version");
    EXPECT_EQ(lines[1]["stdin"], "");
}

TEST_F(RunnerTest, StartFailuresStartNothing) {
    // Not registered: the production executor has no engine in this process.
    auto unregistered = rt::run_runtime_command(rt::ProductionPythonRuntimeExecutor(),
                                                RuntimeCommand::Extract, [] { return "{}"; });
    ASSERT_FALSE(unregistered.ok());
    EXPECT_EQ(unregistered.error().kind, K::RuntimeUnavailable);
    EXPECT_EQ(unregistered.error().command, RuntimeCommand::Extract);

    struct MissingProgram : rt::PythonRuntimeExecutor {
        pv::Result<rt::ProcessSpec, rt::PythonRuntimeBridgeError> process_spec(
            RuntimeCommand) const override {
            return rt::ProcessSpec{"/nonexistent/engine", {"extract"}, "/", {}};
        }
    } missing;
    auto spawn = rt::run_runtime_command(missing, RuntimeCommand::Extract, [] { return "{}"; });
    ASSERT_FALSE(spawn.ok());
    EXPECT_EQ(spawn.error().kind, K::RuntimeSpawnFailed);
}

TEST_F(RunnerTest, ModuleArgumentListMustBeTheFixedOne) {
    json scenario = {{"-m", {{"stdout", REPLY}}}, {"record", dir_.root() + "/record.jsonl"}};
    std::string path = pv::test::write_scenario(dir_.root(), scenario);
    struct Case {
        std::vector<std::string> args;
        RuntimeCommand command;
        bool started;
    };
    const Case cases[] = {
        {{"-m", "kx_core.runtime.extract_engine", "extract"}, RuntimeCommand::Extract, true},
        {{"-m", "kx_core.runtime.extract_engine", "extract"}, RuntimeCommand::Version, false},
        {{"-m", "kx_core.runtime.extract_engin", "extract"}, RuntimeCommand::Extract, false},
        {{"-m", "extract"}, RuntimeCommand::Extract, true},
        {{"-m"}, RuntimeCommand::Extract, true},
    };
    std::size_t expected_runs = 0;
    for (const auto& c : cases) {
        pv::test::FakeEngineExecutor executor(path, c.args);
        auto r = rt::run_runtime_command(executor, c.command, [] { return "{}"; });
        if (c.started) {
            EXPECT_TRUE(r.ok());
            ++expected_runs;
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().kind, K::RuntimeProtocolMismatch);
        }
        EXPECT_EQ(pv::test::read_record(dir_.root() + "/record.jsonl").size(), expected_runs);
    }
}

TEST_F(RunnerTest, UnwritableRequestKillsTheChild) {
    json scenario = {{"extract", {{"delay_ms", 20000}}}};
    pv::test::FakeEngineExecutor executor(pv::test::write_scenario(dir_.root(), scenario));
    auto start = Clock::now();
    auto r = rt::run_runtime_command(executor, RuntimeCommand::Extract,
                                     [] { return std::optional<std::string>(); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::InvalidRequest);
    EXPECT_LT(seconds_since(start), kWellBeforeTheEngineEnds);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing left to reap
}

TEST_F(RunnerTest, ThousandRunsLeaveNoZombieAndNoDescriptor) {
    json scenario = {{"render-consumer-pdf", {{"stdout", R"({"id":"${request:id}"})"}}}};
    pv::test::FakeEngineExecutor executor(pv::test::write_scenario(dir_.root(), scenario));
    const std::size_t before = open_descriptors();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                std::string id = std::to_string(t) + "-" + std::to_string(i);
                auto r = rt::run_runtime_command(executor, RuntimeCommand::RenderConsumerPdf,
                                                 [id] { return R"({"id":")" + id + R"("})"; });
                if (!r.ok() || r->stdout_bytes != R"({"id":")" + id + R"("})") ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);  // each concurrent run got its own answer
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(RunnerTest, ExitPassKillsRunningChildren) {
    json scenario = {{"render-consumer-pdf", {{"delay_ms", 30000}, {"stdout", REPLY}}}};
    pv::test::FakeEngineExecutor executor(pv::test::write_scenario(dir_.root(), scenario));
    std::optional<K> kind;
    auto start = Clock::now();
    std::thread runner([&] {
        auto r = rt::run_runtime_command(executor, RuntimeCommand::RenderConsumerPdf,
                                         [] { return "{}"; });
        if (!r.ok()) kind = r.error().kind;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rt::terminate_running_children();
    runner.join();
    EXPECT_LT(seconds_since(start), kWellBeforeTheEngineEnds);
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(*kind, K::RuntimeOutputInvalid);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// What the engine leaves when it cannot clean up: its work folder, named
// with its pid. Other names, and other processes' folders, stay.
TEST_F(RunnerTest, TheChildsWorkFolderGoesWhateverWayTheRunEnds) {
    const std::string own = dir_.tmp() + "/palvatrenook-engine-${pid}-AbC123";
    const json files =
        json::array({{{"path", own}, {"dir", true}},
                     {{"path", own + "/1-sms.db"}, {"content", "messages"}},
                     {{"path", dir_.tmp() + "/palvatrenook-engine-${pid}-toolong"}, {"dir", true}},
                     {{"path", dir_.tmp() + "/palvatrenook-engine-1-AbC123"}, {"dir", true}}});
    struct Case {
        const char* name;
        json step;
        std::optional<K> kind;
    };
    const Case cases[] = {
        // Files come before output, so the child has written them by the
        // time the runner kills it at the cap, however slow the machine.
        {"killed at the output cap",
         {{"files", files},
          {"stdout_repeat", {{"text", "x"}, {"count", 300000}}},
          {"sleep_after_ms", 30000}},
         K::RuntimeStdoutTooLarge},
        {"ended by a signal", {{"files", files}, {"stdout", REPLY}, {"signal", 9}}, std::nullopt},
        {"exited without cleaning up", {{"files", files}, {"stdout", REPLY}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = run(c.step);
        if (c.kind) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().kind, *c.kind) << c.name;
        }
        std::vector<std::string> left;
        DIR* d = ::opendir(dir_.tmp().c_str());
        while (auto* e = d ? ::readdir(d) : nullptr) {
            std::string name = e->d_name;
            if (name.rfind("palvatrenook-engine-", 0) == 0) left.push_back(name);
        }
        if (d) ::closedir(d);
        ASSERT_EQ(left.size(), 2u) << c.name;
        for (const auto& name : left) {
            EXPECT_TRUE(name == "palvatrenook-engine-1-AbC123" || name.ends_with("-toolong"))
                << c.name << ": " << name;
            std::filesystem::remove_all(dir_.tmp() + "/" + name);
        }
    }
}

// A leftovers record that notes the pid it was asked to clean up after.
class RecordingLeftovers : public rt::EngineLeftovers {
  public:
    mutable std::atomic<pid_t> removed_for{0};

  protected:
    void remove_of(pid_t pid, const rt::TakeAway&) const override { removed_for = pid; }
};

TEST_F(RunnerTest, ExitPassRemovesWhatTheStoppedChildLeft) {
    json scenario = {
        {"render-consumer-pdf",
         {{"files", json::array({{{"path", dir_.tmp() + "/palvatrenook-engine-${pid}-AbC123"},
                                  {"dir", true}}})},
          {"sleep_after_ms", 30000}}}};
    pv::test::FakeEngineExecutor executor(pv::test::write_scenario(dir_.root(), scenario));
    auto leftovers = std::make_shared<RecordingLeftovers>();
    std::thread runner([&] {
        (void)rt::run_runtime_command(
            executor, RuntimeCommand::RenderConsumerPdf, [] { return "{}"; }, leftovers);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rt::terminate_running_children();
    runner.join();
    EXPECT_GT(leftovers->removed_for.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.tmp() + "/palvatrenook-engine-" +
                                         std::to_string(leftovers->removed_for.load()) +
                                         "-AbC123"));
}

}  // namespace
