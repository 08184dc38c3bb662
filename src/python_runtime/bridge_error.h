// The failure value of every bridge operation.
#pragma once

#include <cstdint>
#include <optional>

#include "python_runtime/bridge_error_kind.h"
#include "python_runtime/runtime_command.h"
#include "python_runtime/runtime_error.h"

namespace pv::python_runtime {

struct PythonRuntimeBridgeError {
    PythonRuntimeBridgeErrorKind kind = PythonRuntimeBridgeErrorKind::InvalidRequest;
    // Absent only for a failed worker join and for an engine error that
    // breaks its bounds.
    std::optional<RuntimeCommand> command;
    // Present only when the engine reported the failure itself (and, for
    // "version", when it exited non-zero without a reply).
    std::optional<std::int32_t> exit_code;
    // The validated engine error, when the engine reported the failure.
    std::optional<RuntimeError> runtime_error;

    static PythonRuntimeBridgeError of(PythonRuntimeBridgeErrorKind kind,
                                       std::optional<RuntimeCommand> command) {
        PythonRuntimeBridgeError e;
        e.kind = kind;
        e.command = command;
        return e;
    }
};

}  // namespace pv::python_runtime
