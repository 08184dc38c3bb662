#include "python_runtime/runtime_envelope.h"

#include <sys/wait.h>

namespace pv::python_runtime {

namespace sj = strict_json;

namespace detail {

namespace {

PythonRuntimeBridgeError with(PythonRuntimeBridgeErrorKind kind, RuntimeCommand command) {
    return PythonRuntimeBridgeError::of(kind, command);
}

bool is_trailing_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The line's framing (one line, ending in its only line feed, with nothing
// around the object) and the strict reading of the envelope.
Result<ReadEnvelope, std::string> read_line(const std::string& out) {
    if (out.size() < 2) return fail(std::string("short"));
    if (out.back() != '\n') return fail(std::string("no final line feed"));
    if (out[out.size() - 2] == '\n') return fail(std::string("empty line"));
    if (out.front() != '{') return fail(std::string("not an object"));
    std::string_view line(out.data(), out.size() - 1);
    if (line.find_first_of("\r\n") != std::string_view::npos) {
        return fail(std::string("line break inside the line"));
    }
    if (is_trailing_blank(static_cast<unsigned char>(line.back()))) {
        return fail(std::string("white space before the line feed"));
    }

    auto value = sj::parse(line);
    if (!value) return fail(std::move(value).error());
    auto f =
        sj::read_record(*value, "RuntimeEnvelope",
                        {{"ok", true}, {"command", true}, {"result", false}, {"error", false}});
    if (!f) return fail(std::move(f).error());
    ReadEnvelope env;
    auto ok = sj::read_boolean(*f, "ok");
    if (!ok) return fail(std::move(ok).error());
    auto command = sj::read_text(*f, "command");
    if (!command) return fail(std::move(command).error());
    env.ok = *ok;
    env.command = std::move(*command);
    if (const sj::Value* result = f->get("result", true)) env.result = *result;
    if (const sj::Value* error = f->get("error", true)) {
        auto read = read_runtime_error(*error);
        if (!read) return fail(std::move(read).error());
        env.error = std::move(*read);
    }
    return env;
}

}  // namespace

Result<ReadEnvelope, PythonRuntimeBridgeError> read_envelope(RuntimeCommand command,
                                                             RunOutput output) {
    using K = PythonRuntimeBridgeErrorKind;
    const bool exited = output.has_wait_status && WIFEXITED(output.wait_status);
    const int exit_code = exited ? WEXITSTATUS(output.wait_status) : -1;

    // A version check that wrote nothing and did not succeed: the engine
    // could not even start its work. This comes before the stderr rule, as a
    // runtime that cannot start may well say why on standard error.
    if (command == RuntimeCommand::Version && output.stdout_bytes.empty() &&
        !(exited && exit_code == 0)) {
        auto e = with(K::RuntimeUnavailable, command);
        if (exited) e.exit_code = exit_code;
        return fail(std::move(e));
    }
    // The engine never writes to standard error: output there means it is
    // not the engine this host speaks with, whatever its reply says.
    if (!output.stderr_bytes.empty()) return fail(with(K::RuntimeProtocolMismatch, command));
    // A reply is only trusted from an engine that exited by itself.
    if (!exited) return fail(with(K::RuntimeOutputInvalid, command));
    // Framing and strict reading; the reader's message is dropped, since it
    // may quote the engine's output.
    auto env = read_line(output.stdout_bytes);
    output.stdout_bytes.clear();
    if (!env) return fail(with(K::RuntimeOutputInvalid, command));
    env->exit_code = exit_code;
    return std::move(env).value();
}

Status<PythonRuntimeBridgeError> check_envelope(RuntimeCommand command, const ReadEnvelope& env) {
    using K = PythonRuntimeBridgeErrorKind;
    const auto& info = runtime_command_info(command);
    if (env.command != info.name) return fail(with(K::RuntimeProtocolMismatch, command));
    if (env.ok) {
        if (env.exit_code == 0 && env.result && !env.error) return Ok{};
        return fail(with(K::RuntimeProtocolMismatch, command));
    }
    const bool error_exit = env.exit_code >= 2 && env.exit_code <= 5;
    if (env.result || !env.error || !error_exit) {
        return fail(with(K::RuntimeProtocolMismatch, command));
    }
    if (!validate_runtime_error(*env.error)) {
        return fail(PythonRuntimeBridgeError::of(K::RuntimeProtocolMismatch, std::nullopt));
    }
    if (env.error->consumer_diagnostics && !info.diagnostics_in_error) {
        return fail(with(K::RuntimeProtocolMismatch, command));
    }
    auto reported = with(info.reported_failure_kind, command);
    reported.exit_code = env.exit_code;
    reported.runtime_error = env.error;
    return fail(std::move(reported));
}

}  // namespace detail

}  // namespace pv::python_runtime
