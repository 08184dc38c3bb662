// The engine's own error record and its bounds.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "common/strict_json.h"
#include "python_runtime/consumer_diagnostics.h"

namespace pv::python_runtime {

struct RuntimeError {
    std::string code;
    std::string message;
    bool retryable = false;
    std::optional<ConsumerDiagnosticTrace> consumer_diagnostics;
};

// Strict reader (undefined and repeated keys refused, all but
// consumer_diagnostics required).
Result<RuntimeError, std::string> read_runtime_error(const strict_json::Value& value);

// code: 1-128 bytes of a-z, 0-9, "_"; message: 1-512 bytes, none below 0x20
// or 0x7F; diagnostics, when present, valid.
bool validate_runtime_error(const RuntimeError& error);

}  // namespace pv::python_runtime
