// An engine child as the host record names it, so that a start after a crash
// can take away what the child was writing when it died with the host. The
// marker is written before the child starts ("child-pending-<hex>", holding
// the child's start time and what its operation may leave where), renamed by
// the child itself to "child-<pid>-<hex>" before it runs the engine, touched
// at most once a second while it runs (its modification time: the child was
// still alive then), and renamed "ended-<pid>-<hex>" with the time it ended
// once it has ended, before it is reaped. It goes when everything the child
// left has been dealt with.
//
// A pid names a file of the child's only while it was the child's: between
// the start time and the last time the marker shows the child alive. Files
// that carry the pid but were last changed outside that window belong to
// another process that had the same pid before or after it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"

namespace pv::python_runtime {

// CLOCK_REALTIME_COARSE in nanoseconds: the clock file times are taken
// from, read before the child starts, so every file it makes is not older.
std::int64_t coarse_now_ns();
// CLOCK_REALTIME in nanoseconds, read after the child has ended, so every
// file it made is not newer.
std::int64_t now_ns();
// A file's status-change time in nanoseconds.
std::int64_t change_time_ns(const struct stat& st);

// Running child's markers are touched this often; a sweep allows a child
// that died with its host this long past its last touch (the host may have
// been held up before it died).
inline constexpr std::int64_t kMarkerTouchNs = 1'000'000'000;
inline constexpr std::int64_t kMarkerGraceNs = 10'000'000'000;

class ChildMarker {
  public:
    // A pending marker in the process's host record; none (and no failure)
    // without a record. Fails when the record cannot be written.
    static Result<std::shared_ptr<ChildMarker>, bool> prepare(std::int64_t started_ns,
                                                              const nlohmann::json& leftovers);
    ~ChildMarker();
    ChildMarker(const ChildMarker&) = delete;
    ChildMarker& operator=(const ChildMarker&) = delete;

    // For the child's own rename (tied_child.h).
    int dir_fd() const { return dir_fd_; }
    const std::string& pending_name() const { return pending_; }
    std::string prefix() const { return "child-"; }
    std::string suffix() const { return "-" + hex_; }

    void started(pid_t pid);
    // While it runs: touched when a second has passed since the last time.
    void seen();
    // It has ended (not yet reaped): renamed "ended-", with that time.
    void ended();
    // Everything it left has been dealt with: the marker goes now.
    void release();

  private:
    ChildMarker(int dir_fd, std::string hex, std::int64_t touched_ns)
        : dir_fd_(dir_fd),
          hex_(std::move(hex)),
          pending_("child-pending-" + hex_),
          name_(pending_),
          touched_ns_(touched_ns) {}
    void touch_locked(std::int64_t ns);

    std::mutex mutex_;
    int dir_fd_;
    std::string hex_;
    std::string pending_;
    std::string name_;  // its name now; empty once released
    std::int64_t touched_ns_ = 0;
    bool ended_ = false;
};

}  // namespace pv::python_runtime
