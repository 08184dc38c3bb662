#include "core/engine_error.h"

namespace pv::engine {

EngineError request_error(std::string code, std::string message) {
    return EngineError{std::move(code), std::move(message), FailureClass::request, false, {}};
}

EngineError source_error(std::string code, std::string message, bool retryable) {
    return EngineError{std::move(code), std::move(message), FailureClass::source, retryable, {}};
}

EngineError output_error(std::string code, std::string message, bool retryable) {
    return EngineError{std::move(code), std::move(message), FailureClass::output, retryable, {}};
}

EngineError internal_error(std::string code, std::string message) {
    return EngineError{std::move(code), std::move(message), FailureClass::internal, false, {}};
}

}  // namespace pv::engine
