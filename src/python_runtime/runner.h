// Runs one engine sub-command as a child process: three piped streams, a
// writer and two reader threads, output caps, the sub-command's time limit,
// and kill-and-reap on every path that abandons the child. The calling
// thread blocks until the run has finished or failed, and the child has
// been reaped: the child is tied to that thread's life (tied_child.h), so it
// dies with the host, and it is named in the host record from before its
// start until what it left has been dealt with (child_marker.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/engine_leftovers.h"
#include "python_runtime/python_runtime_executor.h"
#include "python_runtime/runtime_command.h"

namespace pv::python_runtime {

inline constexpr std::size_t STDOUT_CAP = 262144;
inline constexpr std::size_t STDERR_CAP = 65536;

// A finished run: the child has ended and been reaped.
struct RunOutput {
    bool has_wait_status = false;
    int wait_status = 0;  // as waitpid(2) reports it
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Produces the request bytes once the child has started; none when the
// request cannot be written (the run then fails with "invalid_request").
using RequestProducer = std::function<std::optional<std::string>()>;

// "version" gets an empty producer: nothing is written, stdin closed at once.
// `leftovers`, when given, learns the child's pid once it has started.
// Whatever way the run ends, the child's work folder is removed before the
// child is reaped (engine_work_folders.h).
Result<RunOutput, PythonRuntimeBridgeError> run_runtime_command(
    const PythonRuntimeExecutor& executor, RuntimeCommand command,
    const RequestProducer& request = {},
    const std::shared_ptr<EngineLeftovers>& leftovers = nullptr);

// Kills (SIGKILL) and reaps every engine child still running, for the exit
// pass, removing each one's work folder and its leftovers first. The runs
// they belong to then fail as their children vanished.
void terminate_running_children();

}  // namespace pv::python_runtime
