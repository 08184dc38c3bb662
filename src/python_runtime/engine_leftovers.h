// What an engine child may leave behind when it is stopped before it could
// clean up after itself (killed at its time limit, at an output cap, by the
// exit pass, or by anything else): each operation that writes files names
// its own kind. The runner records the child's pid as soon as it has
// started; the command calls remove() when the operation failed, and the
// exit pass calls it for every child it stops, since the command's worker
// may not get to run again before the process ends.
#pragma once

#include <sys/types.h>

#include <atomic>

namespace pv::python_runtime {

class EngineLeftovers {
  public:
    virtual ~EngineLeftovers() = default;

    void child_started(pid_t pid) { pid_.store(pid); }

    // Removes what the child left; nothing when no child was started. May
    // run on two threads at once and more than once: each pass takes only
    // what is still there.
    void remove() const {
        const pid_t pid = pid_.load();
        if (pid > 0) remove_of(pid);
    }

  protected:
    virtual void remove_of(pid_t pid) const = 0;

  private:
    std::atomic<pid_t> pid_{0};
};

}  // namespace pv::python_runtime
