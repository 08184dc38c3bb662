#include "core/engine_error.h"

namespace pv::engine {

EngineError request_error(ErrorCode code, std::string message) {
    return EngineError{
        std::string(code.text()), std::move(message), FailureClass::request, false, {}};
}

EngineError source_error(ErrorCode code, std::string message, bool retryable) {
    return EngineError{
        std::string(code.text()), std::move(message), FailureClass::source, retryable, {}};
}

EngineError output_error(ErrorCode code, std::string message, bool retryable) {
    return EngineError{
        std::string(code.text()), std::move(message), FailureClass::output, retryable, {}};
}

EngineError internal_error(ErrorCode code, std::string message) {
    return EngineError{
        std::string(code.text()), std::move(message), FailureClass::internal, false, {}};
}

}  // namespace pv::engine
