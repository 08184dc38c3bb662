// Starts an engine child whose life is tied to the host's: it is killed
// (SIGKILL) the moment the thread that started it ends, which is when the
// host dies however it dies, so no engine runs on, unseen, after a crash.
// The kernel ties the child to the starting thread, not the process: the
// runner's calling thread blocks until its child has been reaped, so it
// always outlives the child.
//
// Between its start and the program, the child (which shares the host's
// memory until it runs the program, as posix_spawn's does) makes only
// system calls: it resets caught signals and SIGPIPE to their defaults, asks
// to die with its parent and then checks that the parent is still the host
// (it may have died a moment before), renames its marker in the host record
// to one carrying its own pid, puts its three pipe ends on descriptors 0-2,
// closes every other descriptor, enters its working directory, empties its
// signal mask and runs the program.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pv::python_runtime {

struct TiedChildSpec {
    std::string program;
    std::vector<std::string> argv;  // the program's own name first
    std::vector<std::string> envp;  // "NAME=value"
    std::string cwd;
    int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1;  // the child's ends
    // The host record's marker for this child, renamed by the child before
    // it runs the program from `marker_pending` to marker_prefix + its pid +
    // marker_suffix, so that the record names the child before it can write
    // anything. marker_dir_fd -1: no marker.
    int marker_dir_fd = -1;
    std::string marker_pending, marker_prefix, marker_suffix;
};

// The child's pid, or -1 when it could not be started (nothing is left
// running then).
pid_t start_tied_child(const TiedChildSpec& spec);

}  // namespace pv::python_runtime
