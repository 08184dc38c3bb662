// Turns a sub-command into the description of its child process. The one
// production executor starts the packaged engine; tests hand the runner an
// executor of their own (the fake engine), which the same acceptance rule
// binds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/runtime_command.h"

namespace pv::python_runtime {

struct ProcessSpec {
    std::string program;
    std::vector<std::string> args;  // the program itself not included
    std::string cwd;
    // Set on top of the host's environment, which the child otherwise
    // inherits unchanged.
    std::vector<std::pair<std::string, std::string>> env;
};

class PythonRuntimeExecutor {
  public:
    virtual ~PythonRuntimeExecutor() = default;
    virtual Result<ProcessSpec, PythonRuntimeBridgeError> process_spec(
        RuntimeCommand command) const = 0;
};

// Runs PACKAGED_RUNTIME_EXECUTABLE with the sub-command's name as its only
// argument, in the engine's own directory.
class ProductionPythonRuntimeExecutor final : public PythonRuntimeExecutor {
  public:
    Result<ProcessSpec, PythonRuntimeBridgeError> process_spec(
        RuntimeCommand command) const override;
};

// The one ProductionPythonRuntimeExecutor, for the operations' overloads
// that run the packaged engine.
const PythonRuntimeExecutor& production_executor();

// The module form of a development executor: "-m",
// "kx_core.runtime.extract_engine", the sub-command's name.
std::vector<std::string> fixed_runtime_args(RuntimeCommand command);

}  // namespace pv::python_runtime
