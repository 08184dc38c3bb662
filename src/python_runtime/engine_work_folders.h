// The engine keeps its work files (database snapshots, attachments on their
// way into a stage) in "palvatrenook-engine-<pid>-XXXXXX" in the temporary
// directory and removes it itself, unless it is killed. The runner removes
// its child's folder once the child has ended and before it is reaped, while
// the pid still belongs to that child alone, so no other process's folder
// can ever match.
#pragma once

#include <sys/types.h>

namespace pv::python_runtime {

// Removes the work folders of the engine process `pid` (ended, not yet
// reaped) directly in the canonical temporary directory: real directories
// of this user named "palvatrenook-engine-<pid>-" and six letters or digits.
void remove_engine_work_folders(pid_t pid);

}  // namespace pv::python_runtime
