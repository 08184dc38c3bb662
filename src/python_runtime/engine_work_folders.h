// The engine keeps its work files (database snapshots, attachments on their
// way into a stage) in "palvatrenook-engine-<pid>-XXXXXX" in the temporary
// directory and removes it itself, unless it is killed. The runner removes
// its child's folder once the child has ended and before it is reaped, while
// the pid still belongs to that child alone, so no other process's folder
// can ever match.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>

#include "python_runtime/engine_leftovers.h"

namespace pv::python_runtime {

// Removes the work folders of the engine process `pid` (ended, not yet
// reaped) directly in the canonical temporary directory: real directories
// of this user named "palvatrenook-engine-<pid>-" and six letters or digits.
// A start-up sweep, for a child long gone, also asks `made_by_child` of each
// and takes them away its own way.
void remove_engine_work_folders(pid_t pid,
                                const std::function<bool(const struct stat&)>& made_by_child = {},
                                const TakeAway& take_away = remove_now);

}  // namespace pv::python_runtime
