#include "python_runtime/runtime_error.h"

namespace pv::python_runtime {

namespace sj = strict_json;

Result<RuntimeError, std::string> read_runtime_error(const sj::Value& value) {
    auto f = sj::read_record(
        value, "RuntimeError",
        {{"code", true}, {"message", true}, {"retryable", true}, {"consumer_diagnostics", false}});
    if (!f) return fail(std::move(f).error());
    RuntimeError error;
    auto code = sj::read_text(*f, "code");
    if (!code) return fail(std::move(code).error());
    auto message = sj::read_text(*f, "message");
    if (!message) return fail(std::move(message).error());
    auto retryable = sj::read_boolean(*f, "retryable");
    if (!retryable) return fail(std::move(retryable).error());
    auto diagnostics = read_optional_consumer_diagnostic_trace(f->get("consumer_diagnostics"));
    if (!diagnostics) return fail(std::move(diagnostics).error());
    error.code = std::move(*code);
    error.message = std::move(*message);
    error.retryable = *retryable;
    error.consumer_diagnostics = std::move(*diagnostics);
    return error;
}

bool validate_runtime_error(const RuntimeError& error) {
    if (error.code.empty() || error.code.size() > 128) return false;
    for (char c : error.code) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed) return false;
    }
    if (error.message.empty() || error.message.size() > 512) return false;
    for (char ch : error.message) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    if (error.consumer_diagnostics && !validate_consumer_diagnostics(*error.consumer_diagnostics)) {
        return false;
    }
    return true;
}

}  // namespace pv::python_runtime
