// run_consumer_extraction: checks the few combinations the host decides
// itself, opens a private stage, has the engine extract the conversation
// into it, and registers the stage or removes it again. It never rejects:
// every outcome is one ConsumerExtractionCommandResponse.
#pragma once

#include "common/command_outcome.h"
#include "consumer_commands/extraction_request.h"
#include "consumer_workspace/consumer_workspace_registry.h"
#include "python_runtime/python_runtime_executor.h"
#include "update_install_gate/update_install_gate.h"

namespace pv {

CommandOutcome run_consumer_extraction(ExtractionRequest request,
                                       ConsumerWorkspaceRegistry& workspaces,
                                       const UpdateInstallGate& gate);

// The same with another engine executor (the protocol tests' fake engine).
CommandOutcome run_consumer_extraction(ExtractionRequest request,
                                       ConsumerWorkspaceRegistry& workspaces,
                                       const UpdateInstallGate& gate,
                                       const python_runtime::PythonRuntimeExecutor& executor);

}  // namespace pv
