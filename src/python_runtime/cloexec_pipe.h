// The close-on-exec pipes the runner makes: a child inherits only the ends
// it is given on purpose.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace pv::python_runtime {

inline bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

}  // namespace pv::python_runtime
