#include "python_runtime/bridge_error_kind.h"

#include <array>

namespace pv::python_runtime {

namespace {
constexpr std::array<std::string_view, 14> BRIDGE_ERROR_CODES{
    "invalid_request",           "runtime_unavailable",     "runtime_spawn_failed",
    "runtime_stdin_failed",      "runtime_timeout",         "runtime_stdout_too_large",
    "runtime_stderr_too_large",  "runtime_worker_failed",   "runtime_output_invalid",
    "runtime_protocol_mismatch", "runtime_extract_failed",  "runtime_preview_failed",
    "runtime_prepare_failed",    "runtime_finalize_failed",
};
}  // namespace

std::string_view bridge_error_code(PythonRuntimeBridgeErrorKind kind) {
    return BRIDGE_ERROR_CODES[static_cast<std::size_t>(kind)];
}

}  // namespace pv::python_runtime
