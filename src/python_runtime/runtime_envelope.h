// The reply line and its envelope {ok, command, result, error}: framing,
// strict reading, exit-code rules and the mapping to a bridge error.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "common/strict_json.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/runner.h"
#include "python_runtime/runtime_command.h"

namespace pv::python_runtime {

namespace detail {

// What read_envelope leaves: the envelope read, its result not yet typed.
struct ReadEnvelope {
    bool ok = false;
    std::string command;
    std::optional<strict_json::Value> result;  // null counts as absent
    std::optional<RuntimeError> error;
    int exit_code = -1;  // -1: a signal ended the engine
};

// The "version" empty-output rule, standard error, the wait status, then
// the framing and the strict reading of the envelope.
Result<ReadEnvelope, PythonRuntimeBridgeError> read_envelope(RuntimeCommand command,
                                                             RunOutput output);
// What the read envelope must hold together: the command it names, the
// ok/result/error/exit-code combination, the error record's bounds and
// diagnostics; then an engine-reported failure becomes the sub-command's
// failure kind with the engine's record. Success leaves the result.
Status<PythonRuntimeBridgeError> check_envelope(RuntimeCommand command, const ReadEnvelope& env);

}  // namespace detail

// Reads a finished run's reply into the sub-command's result record. The
// record reader refuses what its record does not define; its failure, like
// every reading failure, is "runtime_output_invalid". Output buffers are
// consumed and never kept, logged or shown.
template <typename T>
Result<T, PythonRuntimeBridgeError> parse_runtime_envelope(
    RuntimeCommand command, RunOutput output,
    const std::function<Result<T, std::string>(const strict_json::Value&)>& read_result) {
    auto env = detail::read_envelope(command, std::move(output));
    if (!env) return fail(std::move(env).error());
    std::optional<T> typed;
    if (env->result) {
        auto r = read_result(*env->result);
        if (!r) {
            return fail(PythonRuntimeBridgeError::of(
                PythonRuntimeBridgeErrorKind::RuntimeOutputInvalid, command));
        }
        typed.emplace(std::move(r).value());
    }
    auto checked = detail::check_envelope(command, *env);
    if (!checked) return fail(std::move(checked).error());
    return std::move(*typed);
}

}  // namespace pv::python_runtime
