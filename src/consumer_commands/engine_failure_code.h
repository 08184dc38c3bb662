// What the PDF, delivery and share-ZIP commands answer for a failed engine
// operation: the engine's own code, unfiltered, when the engine reported the
// failure itself, else the command's fixed code.
#pragma once

#include <string>

#include "python_runtime/bridge_error.h"

namespace pv::consumer_commands {

inline std::string engine_failure_code(const python_runtime::PythonRuntimeBridgeError& error,
                                       const std::string& fixed_code) {
    if (error.runtime_error) return error.runtime_error->code;
    return fixed_code;
}

}  // namespace pv::consumer_commands
