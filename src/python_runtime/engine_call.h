// One call of an engine sub-command, the shape every bridge operation shares:
// refuse a bad request before any child starts, run the child with the
// request written once it has started, read the reply envelope into the
// sub-command's result record, and hold the record to what this operation
// needs of it. Each operation gives only its own parts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "common/strict_json.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/engine_leftovers.h"
#include "python_runtime/python_runtime_executor.h"
#include "python_runtime/runner.h"
#include "python_runtime/runtime_command.h"
#include "python_runtime/runtime_envelope.h"

namespace pv::python_runtime {

template <typename T>
struct EngineCall {
    RuntimeCommand command;
    // Whether the request may be sent at all; when not, the call fails with
    // "invalid_request" and nothing is started.
    bool request_holds = true;
    // The request bytes (empty: nothing is written, stdin closed at once).
    RequestProducer write_request = {};
    // The result record's reader; it refuses what the record does not define.
    std::function<Result<T, std::string>(const strict_json::Value&)> read_result;
    // What the operation needs of a well-formed result beyond its form (the
    // engine is not trusted); a refusal is "runtime_protocol_mismatch".
    std::function<bool(const T&)> result_holds = {};
    std::shared_ptr<EngineLeftovers> leftovers = nullptr;
};

template <typename T>
Result<T, PythonRuntimeBridgeError> call_engine(const PythonRuntimeExecutor& executor,
                                                const EngineCall<T>& call) {
    using K = PythonRuntimeBridgeErrorKind;
    if (!call.request_holds)
        return fail(PythonRuntimeBridgeError::of(K::InvalidRequest, call.command));
    auto run = run_runtime_command(executor, call.command, call.write_request, call.leftovers);
    if (!run) return fail(std::move(run).error());
    auto result = parse_runtime_envelope<T>(call.command, std::move(run).value(), call.read_result);
    if (!result) return result;
    if (call.result_holds && !call.result_holds(result.value())) {
        return fail(PythonRuntimeBridgeError::of(K::RuntimeProtocolMismatch, call.command));
    }
    return result;
}

}  // namespace pv::python_runtime
