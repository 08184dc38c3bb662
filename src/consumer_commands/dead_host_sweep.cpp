#include "consumer_commands/dead_host_sweep.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "common/paths.h"
#include "consumer_commands/consumer_temp_pdf.h"
#include "consumer_commands/delivery_leftovers.h"
#include "consumer_commands/temp_pdf_leftovers.h"
#include "consumer_workspace/host_record.h"
#include "consumer_workspace/stage_directory.h"
#include "python_runtime/child_marker.h"
#include "python_runtime/engine_work_folders.h"

namespace pv::consumer_commands {
namespace {

namespace rt = python_runtime;

constexpr std::size_t kMarkerLimit = 4u << 20;
constexpr auto kGoneWait = std::chrono::seconds(2);
constexpr auto kGonePoll = std::chrono::milliseconds(20);

bool lower_hex32(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

struct ChildName {
    pid_t pid = 0;
    bool ended = false;
};

// "child-<pid>-<32 hex>" or "ended-<pid>-<32 hex>".
std::optional<ChildName> child_name(std::string_view marker) {
    ChildName out;
    if (marker.starts_with("child-")) {
        marker.remove_prefix(6);
    } else if (marker.starts_with("ended-")) {
        marker.remove_prefix(6);
        out.ended = true;
    } else {
        return std::nullopt;
    }
    const auto dash = marker.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9) return std::nullopt;
    if (!lower_hex32(marker.substr(dash + 1))) return std::nullopt;
    const char* end = marker.data() + dash;
    auto [stop, error] = std::from_chars(marker.data(), end, out.pid);
    if (error != std::errc() || stop != end || out.pid <= 0) return std::nullopt;
    return out;
}

// No process has the pid any more. A child killed with its host may still
// be on its way out for a moment; a process that keeps the pid is another
// one, or one that cannot be told from it.
bool gone(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + kGoneWait;
    for (;;) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(kGonePoll);
    }
}

// The sweep's view of one child of a dead host: its pid while it was its
// own, from its start to its last sign of life.
class DeadChild {
  public:
    DeadChild(pid_t pid, std::int64_t from, std::int64_t until)
        : pid_(pid), from_(from), until_(until) {}
    bool made_by_it(const struct stat& st) const {
        const std::int64_t changed = rt::change_time_ns(st);
        return changed >= from_ && changed <= until_;
    }
    void take_away(const std::shared_ptr<rt::EngineLeftovers>& leftovers) const {
        if (!leftovers) return;
        leftovers->child_started(pid_, from_);
        leftovers->child_ended(until_);
        leftovers->remove();
    }

  private:
    pid_t pid_;
    std::int64_t from_, until_;
};

class RecordSweep {
  public:
    RecordSweep(const std::string& temp, int temp_fd, const std::set<pid_t>& claimed)
        : temp_(temp), temp_fd_(temp_fd), claimed_(claimed) {}

    void sweep(host_record::DeadRecord& record) {
        const auto markers = record.markers();
        // Children first: a finished delivery is proven this run's against
        // the temporary PDF, which goes after.
        for (const auto& m : markers) {
            if (m.starts_with("child-pending-")) {
                record.remove(m);  // the child never started
            } else if (auto child = child_name(m)) {
                if (child_taken_away(record, m, *child)) record.remove(m);
            }
        }
        for (const auto& m : markers) {
            if (m.starts_with("pdf-") && pdf_taken_away(record, m)) record.remove(m);
        }
        for (const auto& m : markers) {
            if (m.starts_with("stage-") && stage_taken_away(m.substr(6))) record.remove(m);
        }
    }

  private:
    bool child_taken_away(const host_record::DeadRecord& record, const std::string& marker,
                          const ChildName& child) {
        auto text = record.read(marker, kMarkerLimit);
        struct stat st {};
        if (!text || ::fstatat(record.dir_fd(), marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return true;  // nothing usable: nothing can be proven the child's
        const auto content = nlohmann::json::parse(*text, nullptr, false);
        if (!content.is_object() || !content.contains("started_ns") ||
            !content["started_ns"].is_number_integer())
            return true;
        const std::int64_t from = content["started_ns"].get<std::int64_t>();
        const std::int64_t seen =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        const std::int64_t until = child.ended ? seen : seen + rt::kMarkerGraceNs;
        // A running copy's child has this pid now, or some process does:
        // its files cannot be told from the dead child's. Left for later.
        if (claimed_.count(child.pid) || !gone(child.pid)) return false;

        const DeadChild dead(child.pid, from, until);
        rt::remove_engine_work_folders(
            child.pid, [&](const struct stat& entry) { return dead.made_by_it(entry); });
        auto temp_dir = directory_fd::open_no_follow(temp_);
        if (temp_dir) dead.take_away(TempPdfLeftovers::in_temp_dir(std::move(temp_dir)));
        const auto& leftovers = content.contains("leftovers") ? content["leftovers"] : nullptr;
        if (leftovers.is_object()) dead.take_away(DeliveryLeftovers::from_record(leftovers));
        return true;
    }

    bool pdf_taken_away(const host_record::DeadRecord& record, const std::string& marker) {
        auto name = record.read(marker, 4096);
        if (!name || !valid_consumer_temp_pdf_name(*name)) return true;
        struct stat st {};
        if (::fstatat(temp_fd_, name->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return true;  // not the one held
        return ::unlinkat(temp_fd_, name->c_str(), 0) == 0 || errno == ENOENT;
    }

    bool stage_taken_away(const std::string& hex) {
        if (!lower_hex32(hex)) return true;
        const std::string name = "palvatrenook-consumer-" + hex;
        struct stat st {};
        if (::fstatat(temp_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        // A link or someone else's entry under the stage's name is not the
        // stage this record made: it stays as it is.
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return true;
        return stage_directory::check_and_remove(paths::join(temp_, name)).ok();
    }

    std::string temp_;
    int temp_fd_;
    const std::set<pid_t>& claimed_;
};

struct Background {
    std::mutex mutex;
    std::shared_future<void> done;
};

Background& background() {
    static Background b;
    return b;
}

}  // namespace

void sweep_dead_hosts(const std::string& canonical_temp) {
    auto root = host_record::open_records_folder(canonical_temp);
    auto temp = directory_fd::open_no_follow(canonical_temp);
    if (!root || !temp) return;
    std::set<pid_t> claimed;
    for (const auto& marker : host_record::live_markers(root.get())) {
        if (auto child = child_name(marker)) claimed.insert(child->pid);
    }
    auto names = directory_fd::names(root.get());
    if (!names) return;
    RecordSweep sweep(canonical_temp, temp.get(), claimed);
    for (const auto& name : *names) {
        const bool record = name.starts_with("host-");
        const bool unfinished = name.starts_with(".host-") && name.ends_with(".new");
        if (!record && !unfinished) continue;
        auto dead = host_record::DeadRecord::take(root.get(), name);
        if (!dead) continue;
        sweep.sweep(*dead);
        dead->close_if_empty();
    }
}

void start_dead_host_sweep(const std::string& canonical_temp) {
    std::packaged_task<void()> task([canonical_temp] { sweep_dead_hosts(canonical_temp); });
    auto done = task.get_future().share();
    try {
        std::thread(std::move(task)).detach();
    } catch (...) {
        return;  // no thread to be had: the next start sweeps
    }
    std::lock_guard lock(background().mutex);
    background().done = std::move(done);
}

void wait_for_dead_host_sweep(std::chrono::milliseconds limit) {
    std::shared_future<void> done;
    {
        std::lock_guard lock(background().mutex);
        done = background().done;
    }
    if (done.valid()) done.wait_for(limit);
}

}  // namespace pv::consumer_commands
