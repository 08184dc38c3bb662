#include "python_runtime/child_marker.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "consumer_workspace/host_record.h"

namespace pv::python_runtime {
namespace {

std::int64_t clock_ns(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

std::int64_t coarse_now_ns() {
    return clock_ns(CLOCK_REALTIME_COARSE);
}

std::int64_t now_ns() {
    return clock_ns(CLOCK_REALTIME);
}

std::int64_t change_time_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

Result<std::shared_ptr<ChildMarker>, bool> ChildMarker::prepare(std::int64_t started_ns,
                                                                const nlohmann::json& leftovers) {
    auto* record = host_record::current();
    if (!record) return std::shared_ptr<ChildMarker>();
    const std::string hex = host_record::random_hex32();
    nlohmann::json content = {{"started_ns", started_ns}, {"leftovers", leftovers}};
    std::shared_ptr<ChildMarker> marker(new ChildMarker(record->dir_fd(), hex, 0));
    if (!record->add(marker->pending_,
                     content.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        marker->name_.clear();
        return fail(false);
    }
    return marker;
}

ChildMarker::~ChildMarker() {
    release();
}

void ChildMarker::touch_locked(std::int64_t ns) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(ns / 1'000'000'000), ns % 1'000'000'000}};
    ::utimensat(dir_fd_, name_.c_str(), times, AT_SYMLINK_NOFOLLOW);
    touched_ns_ = ns;
}

void ChildMarker::started(pid_t pid) {
    std::lock_guard lock(mutex_);
    if (name_.empty()) return;
    name_ = prefix() + std::to_string(pid) + suffix();
    touch_locked(now_ns());
}

void ChildMarker::seen() {
    std::lock_guard lock(mutex_);
    if (name_.empty() || ended_) return;
    const std::int64_t now = now_ns();
    if (now - touched_ns_ >= kMarkerTouchNs) touch_locked(now);
}

void ChildMarker::ended() {
    std::lock_guard lock(mutex_);
    if (name_.empty() || ended_ || name_ == pending_) return;
    ended_ = true;
    const std::string ended_name = "ended-" + name_.substr(prefix().size());
    if (::renameat(dir_fd_, name_.c_str(), dir_fd_, ended_name.c_str()) == 0) name_ = ended_name;
    touch_locked(now_ns());
}

void ChildMarker::release() {
    std::lock_guard lock(mutex_);
    if (name_.empty()) return;
    // A child killed between its start and its own rename leaves the marker
    // under its pending name, whatever name it was given here.
    if (::unlinkat(dir_fd_, name_.c_str(), 0) != 0 && errno == ENOENT && name_ != pending_) {
        ::unlinkat(dir_fd_, pending_.c_str(), 0);
    }
    name_.clear();
}

}  // namespace pv::python_runtime
