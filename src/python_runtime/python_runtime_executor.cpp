#include "python_runtime/python_runtime_executor.h"

#include "common/paths.h"
#include "common/unicode_text.h"
#include "packaged_runtime/packaged_runtime.h"

namespace pv::python_runtime {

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
    // The registered path as text; bytes that are not UTF-8 become U+FFFD.
    spec.program = unicode_text::repaired_utf8(*executable);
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
