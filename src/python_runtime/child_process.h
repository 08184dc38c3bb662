// The engine children of this process: starting one with its three pipes
// (tied to the calling thread, named in the host record before it starts),
// asking whether it has ended, and killing and reaping it. Every started
// child that has not been reaped sits in one set; whoever reaps a child takes
// it out of the set under the set's lock first, so a kill never reaches a
// pid the system has given to another process.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "python_runtime/cloexec_pipe.h"
#include "python_runtime/engine_leftovers.h"
#include "python_runtime/python_runtime_executor.h"

namespace pv::python_runtime {

struct Child {
    pid_t pid = -1;
    // The host's ends of the child's stdin, stdout and stderr.
    UniqueFd stdin_fd, stdout_fd, stderr_fd;
};

// None when the description holds a NUL, or a pipe, the record's marker or
// the child itself could not be made. `leftovers`, when given, learns the
// pid and keeps the marker.
std::optional<Child> spawn_child(const ProcessSpec& spec,
                                 const std::shared_ptr<EngineLeftovers>& leftovers);

enum class ChildPoll { Running, Ended, Failed };

// Ended: the child was reaped and `status` holds its wait status. Failed:
// it could not be waited for, or the exit pass reaped it first.
ChildPoll poll_child(pid_t pid, int& status);

// Does nothing when the child has already been collected.
void kill_and_reap(pid_t pid);

// The exit pass: kills and reaps every child still running, removing its
// work folder and what it left, and releasing its marker.
void terminate_all_children();

}  // namespace pv::python_runtime
