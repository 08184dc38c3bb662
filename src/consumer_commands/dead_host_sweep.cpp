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
#include "common/unicode_text.h"
#include "consumer_commands/consumer_temp_pdf.h"
#include "consumer_commands/delivery_leftovers.h"
#include "consumer_commands/engine_partial_names.h"
#include "consumer_commands/rendered_temp_pdfs.h"
#include "consumer_commands/temp_pdf_leftovers.h"
#include "consumer_workspace/host_record.h"
#include "consumer_workspace/stage_directory.h"
#include "python_runtime/child_marker.h"
#include "python_runtime/engine_work_folders.h"

namespace pv::consumer_commands {
namespace {

namespace rt = python_runtime;

constexpr std::size_t kMarkerLimit = 4u << 20;
constexpr std::size_t kSmallMarkerLimit = 4096;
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
    void take_away(const std::shared_ptr<rt::EngineLeftovers>& leftovers,
                   const rt::TakeAway& take_away) const {
        if (!leftovers) return;
        leftovers->child_started(pid_, from_);
        leftovers->child_ended(until_);
        leftovers->remove(take_away);
    }

  private:
    pid_t pid_;
    std::int64_t from_, until_;
};

// What the running copies of the program hold, as their records (locks
// held) name it: nothing of it is taken, whatever a dead record says.
struct LiveClaims {
    std::set<pid_t> children;
    std::set<std::string> pdfs;    // held temporary PDFs' names
    std::set<std::string> stages;  // "stage-<32 hex>" markers

    // The PDF is one of theirs, or carries the pid of a child of theirs
    // that has not handed it over yet.
    bool pdf(const std::string& name) const {
        if (pdfs.count(name)) return true;
        for (pid_t pid : children)
            if (is_child_temp_pdf_name(name, pid)) return true;
        return false;
    }
};

LiveClaims live_claims(const std::vector<host_record::RecordsFolder>& folders) {
    LiveClaims claims;
    for (const auto& folder : folders) {
        host_record::for_each_live_record(
            folder.fd.get(), [&](int dir_fd, const std::vector<std::string>& markers) {
                for (const auto& m : markers) {
                    if (auto child = child_name(m)) {
                        claims.children.insert(child->pid);
                    } else if (m.starts_with("stage-")) {
                        claims.stages.insert(m);
                    } else if (m.starts_with("pdf-")) {
                        auto text = host_record::read_marker(dir_fd, m, kSmallMarkerLimit);
                        auto held = text ? read_held_pdf_marker(*text) : std::nullopt;
                        if (held) claims.pdfs.insert(held->name);
                    }
                }
            });
    }
    return claims;
}

// A removal a sweep has begun: "taking-<32 hex>" in the dead record, written
// before anything of it goes and removed once all of it has gone, naming the
// folder it is in, its name there and which file it is. A sweep cut short
// (the exit pass waits only so long, a crash, a kill) leaves it, and the
// next one finishes it without proving it the child's again.
class Journal {
  public:
    explicit Journal(host_record::DeadRecord& record) : record_(record) {}

    void take_away(int dir_fd, const std::string& dir_path, const std::string& name) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        const std::string marker = "taking-" + host_record::random_hex32();
        const nlohmann::json entry = {{"dir", dir_path},
                                      {"name", name},
                                      {"dev", static_cast<std::uint64_t>(st.st_dev)},
                                      {"ino", static_cast<std::uint64_t>(st.st_ino)}};
        // Not written down, not begun: it stays whole, to be proven next time.
        if (!record_.add(marker,
                         entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)))
            return;
        if (directory_fd::remove_entry_at(dir_fd, name)) record_.remove(marker);
    }

    // Finishes the removal a marker names; false while some of it is still
    // there and may yet be taken.
    bool finish(const std::string& marker) const {
        auto text = record_.read(marker, kMarkerLimit);
        if (!text) return true;
        std::string dir_path, name;
        std::uint64_t dev = 0, ino = 0;
        try {
            const auto entry = nlohmann::json::parse(*text);
            dir_path = entry.at("dir").get<std::string>();
            name = entry.at("name").get<std::string>();
            dev = entry.at("dev").get<std::uint64_t>();
            ino = entry.at("ino").get<std::uint64_t>();
        } catch (const nlohmann::json::exception&) {
            return true;
        }
        if (!paths::is_absolute(dir_path) || name.empty() || name == "." || name == ".." ||
            name.find('/') != std::string::npos || unicode_text::has_nul(name))
            return true;
        auto dir = directory_fd::open_no_follow(dir_path);
        if (!dir) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        // Something else under the name now: not what was begun.
        if (static_cast<std::uint64_t>(st.st_dev) != dev ||
            static_cast<std::uint64_t>(st.st_ino) != ino || st.st_uid != ::getuid())
            return true;
        return directory_fd::remove_entry_at(dir.get(), name);
    }

  private:
    host_record::DeadRecord& record_;
};

class RecordSweep {
  public:
    RecordSweep(const std::string& temp, int temp_fd, const LiveClaims& claims)
        : temp_(temp), temp_fd_(temp_fd), claims_(claims) {}

    void sweep(host_record::DeadRecord& record) {
        // A record without a lock was being made or removed: it names nothing.
        if (!record.locked()) return;
        const auto markers = record.markers();
        Journal journal(record);
        const rt::TakeAway take_away = [&](int dir_fd, const std::string& dir_path,
                                           const std::string& name) {
            journal.take_away(dir_fd, dir_path, name);
        };
        // What an earlier sweep began, first: it is proven already.
        for (const auto& m : markers) {
            if (m.starts_with("taking-") && journal.finish(m)) record.remove(m);
        }
        // Children next: a finished delivery is proven this run's against
        // the temporary PDF, which goes after.
        for (const auto& m : markers) {
            if (m.starts_with("child-pending-")) {
                record.remove(m);  // the child never started
            } else if (auto child = child_name(m)) {
                if (child_taken_away(record, m, *child, take_away)) record.remove(m);
            }
        }
        for (const auto& m : markers) {
            if (m.starts_with("pdf-") && pdf_taken_away(record, m)) record.remove(m);
        }
        for (const auto& m : markers) {
            if (m.starts_with("stage-") && stage_taken_away(m)) record.remove(m);
        }
    }

  private:
    bool child_taken_away(const host_record::DeadRecord& record, const std::string& marker,
                          const ChildName& child, const rt::TakeAway& take_away) {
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
        if (claims_.children.count(child.pid) || !gone(child.pid)) return false;

        const DeadChild dead(child.pid, from, until);
        rt::remove_engine_work_folders(
            child.pid, [&](const struct stat& entry) { return dead.made_by_it(entry); }, take_away);
        auto temp_dir = directory_fd::open_no_follow(temp_);
        if (temp_dir) dead.take_away(TempPdfLeftovers::in_temp_dir(std::move(temp_dir)), take_away);
        const auto& leftovers = content.contains("leftovers") ? content["leftovers"] : nullptr;
        if (leftovers.is_object())
            dead.take_away(DeliveryLeftovers::from_record(leftovers), take_away);
        return true;
    }

    // The file the marker names goes only when it is still the one held:
    // that name, that file, this user's, and no running copy's.
    bool pdf_taken_away(const host_record::DeadRecord& record, const std::string& marker) {
        auto text = record.read(marker, kSmallMarkerLimit);
        auto held = text ? read_held_pdf_marker(*text) : std::nullopt;
        if (!held || claims_.pdf(held->name)) return true;
        const char* name = held->name.c_str();
        struct stat st {};
        if (::fstatat(temp_fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return true;
        if (held->file && (st.st_dev != held->file->first || st.st_ino != held->file->second))
            return true;
        return ::unlinkat(temp_fd_, name, 0) == 0 || errno == ENOENT;
    }

    bool stage_taken_away(const std::string& marker) {
        if (claims_.stages.count(marker)) return true;  // a running copy's
        const std::string hex = marker.substr(6);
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
    const LiveClaims& claims_;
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
    auto temp = directory_fd::open_no_follow(canonical_temp);
    if (!temp) return;
    const auto folders = host_record::open_records_folders(temp.get());
    if (folders.empty()) return;
    const LiveClaims claims = live_claims(folders);
    RecordSweep sweep(canonical_temp, temp.get(), claims);
    for (const auto& folder : folders) {
        auto names = directory_fd::names(folder.fd.get());
        if (!names) continue;
        for (const auto& name : *names) {
            const bool record = name.starts_with("host-");
            const bool unfinished = name.starts_with(".host-") && name.ends_with(".new");
            if (!record && !unfinished) continue;
            auto dead = host_record::DeadRecord::take(folder.fd.get(), name);
            if (!dead) continue;
            sweep.sweep(*dead);
            dead->close_if_empty();
        }
        // A folder no record is left in goes (a running copy's record, this
        // process's own among them, keeps it).
        ::unlinkat(temp.get(), folder.name.c_str(), AT_REMOVEDIR);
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
