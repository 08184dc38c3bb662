#include "python_runtime/python_runtime_executor.h"

#include "common/paths.h"
#include "common/unicode_text.h"
#include "packaged_runtime/packaged_runtime.h"

namespace pv::python_runtime {

namespace {

// The registered path as text; bytes that are not UTF-8 become U+FFFD.
std::string lossy_utf8(const std::string& bytes) {
    if (unicode_text::is_valid_utf8(bytes)) return bytes;
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Take the longest valid prefix of at most 4 bytes, else replace 1.
        std::size_t len = 1;
        for (std::size_t n = 4; n >= 1; --n) {
            if (i + n <= bytes.size() && unicode_text::is_valid_utf8(bytes.substr(i, n))) {
                len = n;
                break;
            }
            if (n == 1) len = 0;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += bytes.substr(i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace

Result<ProcessSpec, PythonRuntimeBridgeError> ProductionPythonRuntimeExecutor::process_spec(
    RuntimeCommand command) const {
    auto unavailable = [&] {
        return fail(PythonRuntimeBridgeError::of(PythonRuntimeBridgeErrorKind::RuntimeUnavailable,
                                                 command));
    };
    std::optional<std::string> executable = packaged_runtime_executable();
    if (!executable) return unavailable();
    std::optional<std::string> dir = paths::parent(*executable);
    if (!dir || dir->empty()) return unavailable();
    ProcessSpec spec;
    spec.program = lossy_utf8(*executable);
    spec.args = {std::string(runtime_command_name(command))};
    spec.cwd = *dir;
    return spec;
}

const PythonRuntimeExecutor& production_executor() {
    static const ProductionPythonRuntimeExecutor executor;
    return executor;
}

std::vector<std::string> fixed_runtime_args(RuntimeCommand command) {
    return {"-m", "kx_core.runtime.extract_engine", std::string(runtime_command_name(command))};
}

}  // namespace pv::python_runtime
