// The engine's failure value. Every module reports failures as one of these;
// the process shell turns it into the reply's error record and exit code.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/result.h"
#include "core/error_code.h"

namespace pv::engine {

// Exit codes of a failed run. The host accepts 2 to 5 with an error record.
enum class FailureClass {
    request = 2,   // the caller's request cannot be used as given
    source = 3,    // a backup, export or database is missing, encrypted or unreadable
    output = 4,    // writing or verifying the stage, bundle or output failed
    internal = 5,  // the engine itself failed, or the sub-command is not available
};

struct EngineError {
    std::string code;
    std::string message;
    FailureClass failure_class = FailureClass::internal;
    bool retryable = false;
    // The consumer extraction's trace, attached by the pipeline on failure.
    std::optional<nlohmann::ordered_json> consumer_diagnostics;
};

EngineError request_error(ErrorCode code, std::string message);
EngineError source_error(ErrorCode code, std::string message, bool retryable = false);
EngineError output_error(ErrorCode code, std::string message, bool retryable = true);
EngineError internal_error(ErrorCode code, std::string message);

template <typename T>
using EngineResult = Result<T, EngineError>;
using EngineStatus = Status<EngineError>;

}  // namespace pv::engine
