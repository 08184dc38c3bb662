// The process contract, checked on the real executable: one reply line,
// nothing on standard error, exit 0 with a result or 2 to 5 with an error.
#include <gtest/gtest.h>

#include <regex>

#include "common/build_target.h"
#include "support/address_space_cap.h"
#include "support/engine_process.h"

namespace pv::engine {
namespace {

using testing::run_engine;

void expect_one_line(const testing::EngineRun& run) {
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.front(), '{');
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_TRUE(run.err.empty()) << run.err;
    ASSERT_TRUE(run.reply.is_object()) << run.out;
}

void expect_error_record(const testing::EngineRun& run, const std::string& command) {
    expect_one_line(run);
    EXPECT_EQ(run.reply["ok"], false);
    EXPECT_EQ(run.reply["command"], command);
    EXPECT_FALSE(run.reply.contains("result"));
    const auto& error = run.reply["error"];
    ASSERT_TRUE(error.is_object());
    std::string code = error["code"];
    EXPECT_TRUE(std::regex_match(code, std::regex("[a-z0-9_]{1,128}"))) << code;
    std::string message = error["message"];
    EXPECT_GE(message.size(), 1u);
    EXPECT_LE(message.size(), 512u);
    for (unsigned char c : message) EXPECT_TRUE(c >= 0x20 && c != 0x7F);
    EXPECT_TRUE(error["retryable"].is_boolean());
    EXPECT_GE(run.exit_code, 2);
    EXPECT_LE(run.exit_code, 5);
}

TEST(ProcessShell, version_answers_the_build_target) {
    auto run = run_engine(std::vector<std::string>{"version"}, "");
    expect_one_line(run);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.reply["ok"], true);
    EXPECT_EQ(run.reply["command"], "version");
    const auto& result = run.reply["result"];
    EXPECT_EQ(result.size(), 5u);
    EXPECT_EQ(result["engine_name"], "palvatrenook-extract-engine");
    EXPECT_EQ(result["platform"], BUILD_TARGET_PLATFORM);
    EXPECT_EQ(result["architecture"], BUILD_TARGET_ARCHITECTURE);
    EXPECT_EQ(result["engine_version"], PV_PROJECT_VERSION);
    EXPECT_FALSE(std::string(result["python_runtime_version"]).empty());
}

TEST(ProcessShell, failures_answer_one_valid_error_record) {
    struct Case {
        std::vector<std::string> args;
        std::string request;
        std::string command;
        int exit_code;
    };
    const Case cases[] = {
        {{"no-such-command"}, "{}", "no-such-command", 2},
        {{}, "", "", 2},
        {{"extract-consumer", "extra"}, "{}", "extract-consumer", 2},
        {{"extract-consumer"}, "not json", "extract-consumer", 2},
        {{"extract-consumer"}, "[1,2]", "extract-consumer", 2},
        {{"extract-consumer"}, "{}", "extract-consumer", 2},
        {{"inspect-ios-backups"}, "{\"backup_paths\":[]}", "inspect-ios-backups", 2},
        {{"extract"}, "{\"channels\":[]}", "extract", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto run = run_engine(c.args, c.request);
        expect_error_record(run, c.command);
        EXPECT_EQ(run.exit_code, c.exit_code);
    }
}

TEST(ProcessShell, consumer_failures_carry_a_trace_other_commands_do_not) {
    auto run = run_engine("extract-consumer", nlohmann::json{{"channels", {"sms_ios"}}});
    expect_error_record(run, "extract-consumer");
    ASSERT_TRUE(run.reply["error"].contains("consumer_diagnostics"));
    EXPECT_EQ(run.reply["error"]["consumer_diagnostics"]["schema"],
              "palvatrenook_consumer_diagnostics_v1");
    auto other = run_engine("extract", nlohmann::json{{"channels", {"sms_ios"}}});
    expect_error_record(other, "extract");
    EXPECT_FALSE(other.reply["error"].contains("consumer_diagnostics"));
}

TEST(ProcessShell, large_request_is_read_to_its_end) {
    std::string padding(3 << 20, 'x');
    auto run = run_engine(std::vector<std::string>{"inspect-ios-backups"},
                          "{\"pad\":\"" + padding + "\",\"backup_paths\":[\"/nonexistent\"]}");
    expect_one_line(run);
    EXPECT_EQ(run.exit_code, 0);
}

// Nesting is refused before a tree is built: a tree of 16 MiB of "[" would
// take over a gigabyte, so the runs are held to a fraction of that. A request
// as deep as the host ever writes is read.
TEST(ProcessShell, requests_nesting_deeper_than_the_host_writes_are_refused) {
    const std::string paths = "\"backup_paths\":[\"/nonexistent\"]";
    auto padded = [&](const std::string& pad) { return "{" + paths + ",\"pad\":" + pad + "}"; };
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    std::string open_objects;
    while (open_objects.size() < (16u << 20) - 64) open_objects += "{\"a\":";
    struct Case {
        const char* name;
        std::string request;
        bool read;
    };
    const Case cases[] = {
        {"16 MiB of [", std::string(16u << 20, '['), false},
        {"16 MiB of {\"a\":", "{" + paths + ",\"pad\":" + open_objects, false},
        {"the request 129 deep", padded(nested(128)), false},
        {"the request 128 deep", padded(nested(127)), true},
        {"brackets inside texts", padded("[\"" + std::string(100'000, '[') + "\\\"{\"]"), true},
    };
    testing::AddressSpaceCap cap(rlim_t{320} << 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = run_engine(std::vector<std::string>{"inspect-ios-backups"}, c.request);
        if (c.read) {
            expect_one_line(run);
            EXPECT_EQ(run.exit_code, 0) << run.out;
        } else {
            expect_error_record(run, "inspect-ios-backups");
            EXPECT_EQ(run.reply["error"]["code"], "invalid_request") << run.out;
        }
    }
}

TEST(ProcessShell, injected_faults_still_answer_one_line) {
    const std::string request = "{\"backup_paths\":[\"/nonexistent\"]}";
    auto noisy = run_engine({"inspect-ios-backups"}, request, {"PV_ENGINE_TEST_FAULT=noise"});
    expect_one_line(noisy);
    EXPECT_EQ(noisy.exit_code, 0);
    // "stack" overflows the stack itself, so the crash reply must come from a
    // handler running on a stack of its own.
    for (const char* fault : {"throw", "crash", "stack"}) {
        SCOPED_TRACE(fault);
        auto run = run_engine({"inspect-ios-backups"}, request,
                              {std::string("PV_ENGINE_TEST_FAULT=") + fault});
        if (run.exit_code == 0 && run.reply["ok"] == true) {
            GTEST_SKIP() << "engine built without test hooks";
        }
        expect_error_record(run, "inspect-ios-backups");
        EXPECT_EQ(run.exit_code, 5);
        if (std::string(fault) != "throw") {
            EXPECT_EQ(run.reply["error"]["code"], "engine_crashed");
        }
    }
}

}  // namespace
}  // namespace pv::engine
