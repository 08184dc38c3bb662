// What an engine child may leave behind when it is stopped before it could
// clean up after itself (killed at its time limit, at an output cap, by the
// exit pass, or by anything else): each operation that writes files names
// its own kind. The runner records the child's pid and start time as soon as
// it has started and the time it ended before it is reaped; the command
// calls remove() when the operation failed, and the exit pass calls it for
// every child it stops, since the command's worker may not get to run again
// before the process ends. A start after a crash rebuilds one from the host
// record (record()) to take away what a child that died with its host left.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace pv::python_runtime {

class ChildMarker;

// Takes away `name` in the folder open as `dir_fd`, which is `dir_path`: a
// file, or a folder with everything in it. A running host's passes remove
// it at once (remove_now). A start-up sweep writes it down first and then
// removes it, so that a sweep cut short finishes at the next start what it
// began: a folder half removed has been changed since its child died, and
// could not be proven the child's again.
using TakeAway =
    std::function<void(int dir_fd, const std::string& dir_path, const std::string& name)>;
void remove_now(int dir_fd, const std::string& dir_path, const std::string& name);

class EngineLeftovers {
  public:
    virtual ~EngineLeftovers();

    void child_started(pid_t pid, std::int64_t started_ns) {
        started_ns_.store(started_ns);
        pid_.store(pid);
    }
    void child_ended(std::int64_t ended_ns) { ended_ns_.store(ended_ns); }

    // Removes what the child left; nothing when no child was started. May
    // run on two threads at once and more than once: each pass takes only
    // what is still there.
    void remove(const TakeAway& take_away = remove_now) const {
        const pid_t pid = pid_.load();
        if (pid > 0) remove_of(pid, take_away);
    }

    // What a start-up sweep needs to find this child's leftovers again
    // outside the temporary directory; null when there is nothing there.
    virtual nlohmann::json record() const { return nullptr; }

    // The child's marker in the host record lives as long as this does: the
    // record names the child until its leftovers have been dealt with.
    void keep_marker(std::shared_ptr<ChildMarker> marker) { marker_ = std::move(marker); }

  protected:
    // Folders and partial files go through `take_away`.
    virtual void remove_of(pid_t pid, const TakeAway& take_away) const = 0;
    // Whether an entry that carries the child's pid was last changed while
    // the pid was the child's: from its start to its end (none yet: to now).
    bool made_by_child(const struct stat& st) const;

  private:
    std::atomic<pid_t> pid_{0};
    std::atomic<std::int64_t> started_ns_{0};
    std::atomic<std::int64_t> ended_ns_{0};
    std::shared_ptr<ChildMarker> marker_;
};

}  // namespace pv::python_runtime
