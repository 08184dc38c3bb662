#include "python_runtime/runtime_envelope.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "python_runtime/consumer_diagnostics.h"

namespace rt = pv::python_runtime;
namespace sj = pv::strict_json;
using K = rt::PythonRuntimeBridgeErrorKind;
using rt::RuntimeCommand;

namespace {

struct Dummy {
    std::uint64_t v = 0;
};

pv::Result<Dummy, std::string> read_dummy(const sj::Value& value) {
    auto f = sj::read_record(value, "Dummy", {{"v", true}});
    if (!f) return pv::fail(std::move(f).error());
    auto v = sj::read_count(*f, "v");
    if (!v) return pv::fail(std::move(v).error());
    return Dummy{*v};
}

rt::RunOutput exited(int code, std::string out, std::string err = "") {
    rt::RunOutput r;
    r.has_wait_status = true;
    r.wait_status = code << 8;
    r.stdout_bytes = std::move(out);
    r.stderr_bytes = std::move(err);
    return r;
}

rt::RunOutput signalled(int sig, std::string out) {
    rt::RunOutput r;
    r.has_wait_status = true;
    r.wait_status = sig;
    r.stdout_bytes = std::move(out);
    return r;
}

pv::Result<Dummy, rt::PythonRuntimeBridgeError> parse(RuntimeCommand c, rt::RunOutput out) {
    return rt::parse_runtime_envelope<Dummy>(c, std::move(out), read_dummy);
}

const std::string OK_RENDER = R"({"ok":true,"command":"render-consumer-pdf","result":{"v":1}})";
const std::string ERROR_RECORD = R"({"code":"some_code","message":"It failed.","retryable":true})";

std::string failure_reply(const std::string& command, const std::string& error) {
    return R"({"ok":false,"command":")" + command + R"(","error":)" + error + "}\n";
}

std::string trace(int events) {
    std::string history;
    for (int i = 0; i < events; ++i) {
        history += std::string(i ? "," : "") +
                   R"({"stage":"source_validation","status":"completed","elapsed_ms":5})";
    }
    return R"({"schema":"palvatrenook_consumer_diagnostics_v1","source_checks":{},"history":[)" +
           history + "]}";
}

std::string error_with_trace(const std::string& t) {
    return R"({"code":"no_messages","message":"None.","retryable":false,"consumer_diagnostics":)" +
           t + "}";
}

struct Case {
    const char* name;
    RuntimeCommand command;
    rt::RunOutput output;
    bool success;
    K kind;                   // when not a success
    bool has_command = true;  // the error names the sub-command
    int exit_code = -1;       // -1: none expected
};

TEST(RuntimeEnvelope, FramingReadingAndExitCodeRules) {
    const auto R = RuntimeCommand::RenderConsumerPdf;
    const auto V = RuntimeCommand::Version;
    const auto X = RuntimeCommand::ExtractConsumer;
    const std::string spaced =
        R"({ "ok" : true , "command" : "render-consumer-pdf" , "result" : { "v" : 1 } })";
    std::string deep =
        R"({"ok":true,"command":"render-consumer-pdf","result":{"v":1},"error":null})";
    const Case cases[] = {
        {"plain success", R, exited(0, OK_RENDER + "\n"), true, K::InvalidRequest},
        {"spaces between tokens", R, exited(0, spaced + "\n"), true, K::InvalidRequest},
        {"error null", R, exited(0, deep + "\n"), true, K::InvalidRequest},
        {"crlf", R, exited(0, OK_RENDER + "\r\n"), false, K::RuntimeOutputInvalid},
        {"space before lf", R, exited(0, OK_RENDER + " \n"), false, K::RuntimeOutputInvalid},
        {"no final lf", R, exited(0, OK_RENDER), false, K::RuntimeOutputInvalid},
        {"lone lf", R, exited(0, "\n"), false, K::RuntimeOutputInvalid},
        {"two lines", R, exited(0, OK_RENDER + "\n\n"), false, K::RuntimeOutputInvalid},
        {"two objects", R, exited(0, OK_RENDER + OK_RENDER + "\n"), false, K::RuntimeOutputInvalid},
        {"leading space", R, exited(0, " " + OK_RENDER + "\n"), false, K::RuntimeOutputInvalid},
        {"empty output", R, exited(0, ""), false, K::RuntimeOutputInvalid},
        {"stderr text", R, exited(0, OK_RENDER + "\n", "warning"), false,
         K::RuntimeProtocolMismatch},
        {"signal after reply", R, signalled(SIGKILL, OK_RENDER + "\n"), false,
         K::RuntimeOutputInvalid},
        {"no wait status", R, rt::RunOutput{}, false, K::RuntimeOutputInvalid},
        {"duplicate key", R,
         exited(0, R"({"ok":true,"ok":true,"command":"render-consumer-pdf","result":{"v":1}})"
                   "\n"),
         false, K::RuntimeOutputInvalid},
        {"unknown key three levels down", R,
         exited(
             0,
             failure_reply(
                 "render-consumer-pdf",
                 R"({"code":"a","message":"m","retryable":true,"consumer_diagnostics":{"schema":"palvatrenook_consumer_diagnostics_v1","source_checks":{},"history":[{"stage":"source_validation","status":"completed","elapsed_ms":1,"extra":1}]}})")),
         false, K::RuntimeOutputInvalid},
        {"count 3.0", R,
         exited(0, R"({"ok":true,"command":"render-consumer-pdf","result":{"v":3.0}})"
                   "\n"),
         false, K::RuntimeOutputInvalid},
        {"count -0", R,
         exited(0, R"({"ok":true,"command":"render-consumer-pdf","result":{"v":-0}})"
                   "\n"),
         false, K::RuntimeOutputInvalid},
        {"count 1e2", R,
         exited(0, R"({"ok":true,"command":"render-consumer-pdf","result":{"v":1e2}})"
                   "\n"),
         false, K::RuntimeOutputInvalid},
        {"count 2^64", R,
         exited(0,
                R"({"ok":true,"command":"render-consumer-pdf","result":{"v":18446744073709551616}})"
                "\n"),
         false, K::RuntimeOutputInvalid},
        {"bad utf-8", R,
         exited(
             0,
             "{\"ok\":true,\"command\":\"render-consumer-pdf\\u0000\xC3\",\"result\":{\"v\":1}}\n"),
         false, K::RuntimeOutputInvalid},
        {"wrong command", R,
         exited(0, R"({"ok":true,"command":"version","result":{"v":1}})"
                   "\n"),
         false, K::RuntimeProtocolMismatch},
        {"ok with result null", R,
         exited(0, R"({"ok":true,"command":"render-consumer-pdf","result":null})"
                   "\n"),
         false, K::RuntimeProtocolMismatch},
        {"ok with exit 3", R, exited(3, OK_RENDER + "\n"), false, K::RuntimeProtocolMismatch},
        {"ok with an error", R,
         exited(0, R"({"ok":true,"command":"render-consumer-pdf","result":{"v":1},"error":)" +
                       ERROR_RECORD + "}\n"),
         false, K::RuntimeProtocolMismatch},
        {"engine failure exit 2", R, exited(2, failure_reply("render-consumer-pdf", ERROR_RECORD)),
         false, K::RuntimePreviewFailed, true, 2},
        {"engine failure exit 5", X, exited(5, failure_reply("extract-consumer", ERROR_RECORD)),
         false, K::RuntimeExtractFailed, true, 5},
        {"engine failure exit 1", R, exited(1, failure_reply("render-consumer-pdf", ERROR_RECORD)),
         false, K::RuntimeProtocolMismatch},
        {"engine failure exit 6", R, exited(6, failure_reply("render-consumer-pdf", ERROR_RECORD)),
         false, K::RuntimeProtocolMismatch},
        {"failure with result", R,
         exited(2, R"({"ok":false,"command":"render-consumer-pdf","result":{"v":1},"error":)" +
                       ERROR_RECORD + "}\n"),
         false, K::RuntimeProtocolMismatch},
        {"failure with unfit result", R,
         exited(2, R"({"ok":false,"command":"render-consumer-pdf","result":[],"error":)" +
                       ERROR_RECORD + "}\n"),
         false, K::RuntimeOutputInvalid},
        {"failure without error", R,
         exited(2, R"({"ok":false,"command":"render-consumer-pdf"})"
                   "\n"),
         false, K::RuntimeProtocolMismatch},
        {"error without retryable", R,
         exited(2, failure_reply("render-consumer-pdf", R"({"code":"a","message":"m"})")), false,
         K::RuntimeOutputInvalid},
        {"upper-case code", R,
         exited(2, failure_reply("render-consumer-pdf",
                                 R"({"code":"Bad","message":"m","retryable":true})")),
         false, K::RuntimeProtocolMismatch, false},
        {"hyphen in code", R,
         exited(2, failure_reply("render-consumer-pdf",
                                 R"({"code":"a-b","message":"m","retryable":true})")),
         false, K::RuntimeProtocolMismatch, false},
        {"empty code", R,
         exited(2, failure_reply("render-consumer-pdf",
                                 R"({"code":"","message":"m","retryable":true})")),
         false, K::RuntimeProtocolMismatch, false},
        {"code of 129 bytes", R,
         exited(2,
                failure_reply("render-consumer-pdf", R"({"code":")" + std::string(129, 'a') +
                                                         R"(","message":"m","retryable":true})")),
         false, K::RuntimeProtocolMismatch, false},
        {"code of 128 bytes", R,
         exited(2,
                failure_reply("render-consumer-pdf", R"({"code":")" + std::string(128, 'a') +
                                                         R"(","message":"m","retryable":true})")),
         false, K::RuntimePreviewFailed, true, 2},
        {"message with a tab", R,
         exited(2, failure_reply("render-consumer-pdf",
                                 R"({"code":"a","message":"a\tb","retryable":true})")),
         false, K::RuntimeProtocolMismatch, false},
        {"message byte 0x7f", R,
         exited(2, failure_reply("render-consumer-pdf",
                                 "{\"code\":\"a\",\"message\":\"a\x7F\",\"retryable\":true}")),
         false, K::RuntimeProtocolMismatch, false},
        {"message of 512 bytes in two-byte characters", R,
         exited(2, failure_reply(
                       "render-consumer-pdf", R"({"code":"a","message":")" +
                                                  [] {
                                                      std::string s;
                                                      for (int i = 0; i < 256; ++i) s += "é";
                                                      return s;
                                                  }() +
                                                  R"(","retryable":true})")),
         false, K::RuntimePreviewFailed, true, 2},
        {"message of 513 bytes", R,
         exited(2, failure_reply(
                       "render-consumer-pdf", R"({"code":"a","message":")" +
                                                  [] {
                                                      std::string s = "a";
                                                      for (int i = 0; i < 256; ++i) s += "é";
                                                      return s;
                                                  }() +
                                                  R"(","retryable":true})")),
         false, K::RuntimeProtocolMismatch, false},
        {"diagnostics allowed for extract-consumer", X,
         exited(3, failure_reply("extract-consumer", error_with_trace(trace(24)))), false,
         K::RuntimeExtractFailed, true, 3},
        {"diagnostics refused for render", R,
         exited(3, failure_reply("render-consumer-pdf", error_with_trace(trace(1)))), false,
         K::RuntimeProtocolMismatch},
        {"trace with 25 events", X,
         exited(3, failure_reply("extract-consumer", error_with_trace(trace(25)))), false,
         K::RuntimeProtocolMismatch, false},
        {"invalid refused diagnostics lose the command", R,
         exited(3, failure_reply("render-consumer-pdf", error_with_trace(trace(25)))), false,
         K::RuntimeProtocolMismatch, false},
        {"version empty output exit 1", V, exited(1, "", "boom"), false, K::RuntimeUnavailable,
         true, 1},
        {"version empty output signal", V, signalled(SIGKILL, ""), false, K::RuntimeUnavailable},
        {"version empty output exit 0", V, exited(0, ""), false, K::RuntimeOutputInvalid},
        {"version engine failure", V, exited(2, failure_reply("version", ERROR_RECORD)), false,
         K::RuntimeUnavailable, true, 2},
        {"other empty output with stderr", R, exited(1, "", "boom"), false,
         K::RuntimeProtocolMismatch},
        {"other empty output", R, exited(1, ""), false, K::RuntimeOutputInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse(c.command, c.output);
        ASSERT_EQ(r.ok(), c.success);
        if (c.success) continue;
        EXPECT_EQ(rt::bridge_error_code(r.error().kind), rt::bridge_error_code(c.kind));
        EXPECT_EQ(r.error().command.has_value(), c.has_command);
        if (c.has_command) {
            EXPECT_EQ(*r.error().command, c.command);
        }
        if (c.exit_code >= 0) {
            ASSERT_TRUE(r.error().exit_code.has_value());
            EXPECT_EQ(*r.error().exit_code, c.exit_code);
        } else {
            EXPECT_FALSE(r.error().exit_code.has_value());
        }
        const bool engine_reported = c.kind == K::RuntimePreviewFailed ||
                                     c.kind == K::RuntimeExtractFailed ||
                                     (c.kind == K::RuntimeUnavailable && c.exit_code == 2);
        EXPECT_EQ(r.error().runtime_error.has_value(), engine_reported);
    }
}

TEST(RuntimeEnvelope, DepthLimitCountsEveryLevel) {
    // The envelope object is the first level; the rest nests in "result",
    // read here by a reader that accepts any value.
    auto any = [](const sj::Value&) -> pv::Result<int, std::string> { return 1; };
    std::function<pv::Result<int, std::string>(const sj::Value&)> reader = any;
    auto reply = [](int depth) {
        // depth counts the envelope object itself.
        std::string inner = std::string(static_cast<std::size_t>(depth - 1), '[') +
                            std::string(static_cast<std::size_t>(depth - 1), ']');
        return R"({"ok":true,"command":"render-consumer-pdf","result":)" + inner + "}\n";
    };
    EXPECT_TRUE((rt::parse_runtime_envelope<int>(RuntimeCommand::RenderConsumerPdf,
                                                 exited(0, reply(127)), reader))
                    .ok());
    auto refused = rt::parse_runtime_envelope<int>(RuntimeCommand::RenderConsumerPdf,
                                                   exited(0, reply(128)), reader);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, K::RuntimeOutputInvalid);
}

TEST(ConsumerDiagnostics, ValidationRules) {
    auto read = [](const std::string& text) {
        return rt::read_consumer_diagnostic_trace(sj::parse(text).value());
    };
    const std::string head = R"({"schema":"palvatrenook_consumer_diagnostics_v1",)";
    struct Case {
        std::string text;
        bool readable;
        bool valid;
    };
    const Case cases[] = {
        {trace(0), true, true},
        {trace(24), true, true},
        {trace(25), true, false},
        {head +
             R"("source_checks":{"stage_verified":"passed"},"history":[],"backup_encryption":null})",
         true, true},
        {head + R"("source_checks":{"stage_verified":"ok"},"history":[]})", true, false},
        {head +
             R"("source_checks":{"a":"passed","b":"passed","c":"passed","d":"passed","e":"passed","f":"passed"},"history":[]})",
         true, false},
        {head + R"("source_checks":{},"history":[],"backup_encryption":"encrypted"})", true, true},
        {head + R"("source_checks":{},"history":[],"backup_encryption":"Encrypted"})", true, false},
        {R"({"schema":"Palvatrenook_consumer_diagnostics_v1","source_checks":{},"history":[]})",
         true, false},
        {R"({"schema":"palvatrenook_consumer_diagnostics_v1 ","source_checks":{},"history":[]})",
         true, false},
        {head +
             R"("source_checks":{},"history":[{"stage":"source_validation","status":"complete","elapsed_ms":1}]})",
         true, false},
        {head +
             R"("source_checks":{},"history":[{"stage":"elsewhere","status":"completed","elapsed_ms":1}]})",
         true, false},
        {head +
             R"("source_checks":{},"history":[{"stage":"snapshot_cleanup","status":"failed","elapsed_ms":1000000000}]})",
         true, true},
        {head +
             R"("source_checks":{},"history":[{"stage":"snapshot_cleanup","status":"failed","elapsed_ms":1000000001}]})",
         true, false},
        {head +
             R"("source_checks":{},"history":[{"stage":"snapshot_cleanup","status":"failed","elapsed_ms":-1}]})",
         false, false},
        {head +
             R"("source_checks":{},"history":[{"stage":"snapshot_cleanup","status":"failed","elapsed_ms":1.5}]})",
         false, false},
        {head + R"("source_checks":{},"history":[],"extra":1})", false, false},
        {head + R"("history":[]})", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = read(c.text);
        ASSERT_EQ(t.ok(), c.readable);
        if (t.ok()) {
            EXPECT_EQ(rt::validate_consumer_diagnostics(*t), c.valid);
        }
    }
}

TEST(ConsumerDiagnostics, RepeatedCheckKeepsLastAndWritesBackInKeyOrder) {
    auto t = rt::read_consumer_diagnostic_trace(
        sj::parse(
            R"({"schema":"palvatrenook_consumer_diagnostics_v1","source_checks":{"stage_verified":"failed","source_input_validated":"passed","stage_verified":"passed"},"history":[{"stage":"consumer_staging","status":"completed","elapsed_ms":12}],"backup_encryption":null})")
            .value());
    ASSERT_TRUE(t.ok());
    EXPECT_TRUE(rt::validate_consumer_diagnostics(*t));
    EXPECT_EQ(
        rt::write_consumer_diagnostic_trace(*t),
        R"({"schema":"palvatrenook_consumer_diagnostics_v1","source_checks":{"source_input_validated":"passed","stage_verified":"passed"},"history":[{"stage":"consumer_staging","status":"completed","elapsed_ms":12}]})");
}

}  // namespace
