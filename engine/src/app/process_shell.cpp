#include "app/process_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "app/subcommands.h"
#include "common/write_all.h"
#include "core/engine_context.h"
#include "core/removed_at_crash.h"
#include "core/request_reader.h"
#include "core/utf8.h"

namespace pv::engine {

namespace {

using nlohmann::ordered_json;

constexpr std::size_t kMaxRequestBytes = 16u << 20;
constexpr std::size_t kMaxMessageBytes = 512;

// The reply goes through a private duplicate of the original standard output;
// descriptors 1 and 2 point at /dev/null so that nothing a library prints can
// reach the host or break the one reply line.
int g_reply_fd = -1;
std::atomic<bool> g_replied{false};
// Written from a signal handler, so it is prepared before anything runs.
std::string g_crash_reply;
// A stack overflow leaves the handler no stack of its own to run on, so it
// runs on this one; it only ever calls unlinkat(2), write(2) and _exit(2).
alignas(16) char g_signal_stack[64 * 1024];

void emit_once(const std::string& line) {
    if (g_replied.exchange(true)) return;
    write_all(g_reply_fd, line.data(), line.size());
}

extern "C" void on_fatal_signal(int) {
    remove_crash_file();
    if (!g_replied.exchange(true)) {
        write_all(g_reply_fd, g_crash_reply.data(), g_crash_reply.size());
    }
    ::_exit(static_cast<int>(FailureClass::internal));
}

void on_terminate() {
    on_fatal_signal(0);
}

bool valid_code(const std::string& code) {
    if (code.empty() || code.size() > 128) return false;
    for (char c : code) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

std::string bounded_message(const std::string& message) {
    std::string text = to_valid_utf8(message);
    for (char& c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = ' ';
    }
    text = truncate_utf8(text, kMaxMessageBytes);
    if (text.empty()) text = "The engine could not complete the request.";
    return text;
}

std::string reply_line(const ordered_json& envelope) {
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

ordered_json error_envelope(const std::string& command, const EngineError& error) {
    ordered_json record;
    record["code"] = valid_code(error.code) ? error.code : "engine_internal_error";
    record["message"] = bounded_message(error.message);
    record["retryable"] = error.retryable;
    // Only the consumer extraction may carry its trace in an error.
    if (command == "extract-consumer" && error.consumer_diagnostics) {
        record["consumer_diagnostics"] = *error.consumer_diagnostics;
    }
    ordered_json envelope;
    envelope["ok"] = false;
    envelope["command"] = command;
    envelope["error"] = std::move(record);
    return envelope;
}

int reply_error(const std::string& command, const EngineError& error) {
    emit_once(reply_line(error_envelope(command, error)));
    return static_cast<int>(error.failure_class);
}

bool read_request(std::string& out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (out.size() + static_cast<std::size_t>(n) > kMaxRequestBytes) return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool isolate_output() {
    g_reply_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (g_reply_fd < 0) return false;
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return false;
    bool ok = ::dup2(null_fd, STDOUT_FILENO) >= 0 && ::dup2(null_fd, STDERR_FILENO) >= 0;
    if (null_fd > STDERR_FILENO) ::close(null_fd);
    return ok;
}

void install_crash_reply(const std::string& command) {
    EngineError crash = internal_error("engine_crashed", "The engine stopped unexpectedly.");
    g_crash_reply = reply_line(error_envelope(command, crash));
    stack_t stack{};
    stack.ss_sp = g_signal_stack;
    stack.ss_size = sizeof g_signal_stack;
    bool alternate = ::sigaltstack(&stack, nullptr) == 0;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = alternate ? SA_ONSTACK : 0;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &action, nullptr);
    std::set_terminate(on_terminate);
}

#ifdef PV_ENGINE_TEST_HOOKS
// Recurses until the stack runs out, as a reader of deeply nested input
// would; the volatile frame keeps the compiler from making it a loop.
std::size_t overflow_stack(std::size_t depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == SIZE_MAX) return frame[0];
    return overflow_stack(depth + 1) + static_cast<std::size_t>(frame[0]);
}
#endif

int dispatch(const std::string& command, int argc, EngineContext& context) {
    if (argc != 2) {
        return reply_error(command, request_error("invalid_engine_arguments",
                                                  "The engine takes exactly one sub-command."));
    }
    const Subcommand* row = find_subcommand(command);
    std::string body;
    bool read_ok = read_request(body);
    if (!row) {
        return reply_error(command,
                           request_error("unknown_subcommand", "The sub-command is not known."));
    }
    nlohmann::json request;
    if (row->reads_request) {
        if (!read_ok) {
            return reply_error(command,
                               request_error("invalid_request", "The request could not be read."));
        }
        auto parsed = parse_request(body);
        if (!parsed) {
            return reply_error(
                command, request_error("invalid_request", "The request is not a JSON object."));
        }
        request = std::move(*parsed);
    }
    if (!row->handler) {
        std::string code(command);
        for (char& c : code) {
            if (c == '-') c = '_';
        }
        // The one code family kEngineErrorCodes cannot hold: it is named after
        // the row, and only a row without a handler answers it.
        return reply_error(command,
                           EngineError{code + "_unavailable",
                                       "This engine build does not offer " + command + " yet.",
                                       FailureClass::internal,
                                       false,
                                       {}});
    }
#ifdef PV_ENGINE_TEST_HOOKS
    // Test builds only: faults the process contract must survive.
    if (const char* fault = std::getenv("PV_ENGINE_TEST_FAULT")) {
        std::string_view kind(fault);
        if (kind == "noise") {
            std::printf("library noise on standard output\n");
            std::fprintf(stderr, "library noise on standard error\n");
            std::fflush(nullptr);
        } else if (kind == "throw") {
            throw std::runtime_error("injected");
        } else if (kind == "crash") {
            ::raise(SIGSEGV);
        } else if (kind == "stack") {
            overflow_stack(0);
        }
    }
#endif
    auto result = row->handler(request, context);
    bool cleaned = context.finish();
    if (!result) return reply_error(command, result.error());
    if (!cleaned) {
        return reply_error(command,
                           output_error("source_snapshot_cleanup_failed",
                                        "The engine could not remove its private working files."));
    }
    ordered_json envelope;
    envelope["ok"] = true;
    envelope["command"] = command;
    envelope["result"] = std::move(result).value();
    emit_once(reply_line(envelope));
    return 0;
}

}  // namespace

int run_process_shell(int argc, char** argv) {
    if (!isolate_output()) return static_cast<int>(FailureClass::internal);
    ::signal(SIGPIPE, SIG_IGN);
    // Under a file-size limit a write past it must fail (EFBIG) and reach
    // the write-failed answer of its step, not end the engine without one.
    ::signal(SIGXFSZ, SIG_IGN);
    std::string command = argc >= 2 ? to_valid_utf8(argv[1]) : std::string();
    install_crash_reply(command);
    EngineContext context;
    int exit_code;
    try {
        exit_code = dispatch(command, argc, context);
    } catch (const std::exception&) {
        context.finish();
        exit_code = reply_error(
            command, internal_error("engine_internal_error", "The engine failed unexpectedly."));
    } catch (...) {
        context.finish();
        exit_code = reply_error(
            command, internal_error("engine_internal_error", "The engine failed unexpectedly."));
    }
    return exit_code;
}

}  // namespace pv::engine
