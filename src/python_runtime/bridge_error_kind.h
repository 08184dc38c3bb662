// The fourteen kinds of bridge failure, in their fixed order, each with the
// code that replies and the support report carry.
#pragma once

#include <cstdint>
#include <string_view>

namespace pv::python_runtime {

enum class PythonRuntimeBridgeErrorKind : std::uint8_t {
    InvalidRequest,
    RuntimeUnavailable,
    RuntimeSpawnFailed,
    RuntimeStdinFailed,
    RuntimeTimeout,
    RuntimeStdoutTooLarge,
    RuntimeStderrTooLarge,
    RuntimeWorkerFailed,
    RuntimeOutputInvalid,
    RuntimeProtocolMismatch,
    RuntimeExtractFailed,
    RuntimePreviewFailed,
    RuntimePrepareFailed,
    RuntimeFinalizeFailed,
};

// "invalid_request" ... "runtime_finalize_failed".
std::string_view bridge_error_code(PythonRuntimeBridgeErrorKind kind);

}  // namespace pv::python_runtime
