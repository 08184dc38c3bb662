#include "python_runtime/child_process.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "python_runtime/child_marker.h"
#include "python_runtime/engine_work_folders.h"
#include "python_runtime/tied_child.h"

extern char** environ;

namespace pv::python_runtime {

namespace {

// A started child that has not been reaped yet: what it may leave behind
// and its marker in the host record.
struct RunningChild {
    std::shared_ptr<EngineLeftovers> leftovers;
    std::shared_ptr<ChildMarker> marker;
};

std::mutex& children_mutex() {
    static std::mutex m;
    return m;
}
std::map<pid_t, RunningChild>& running_children() {
    static std::map<pid_t, RunningChild> children;
    return children;
}

// Waits for a child that has ended or been killed without reaping it.
bool wait_ended(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// While the ended child's pid cannot belong to anyone else yet: its work
// folder goes, and its end time is noted for what it may have left.
void note_end(pid_t pid, const RunningChild& child) {
    remove_engine_work_folders(pid);
    const std::int64_t ended = now_ns();
    if (child.leftovers) child.leftovers->child_ended(ended);
    if (child.marker) child.marker->ended();
}

// Collects a child that has ended or been killed, and is no longer in the
// set: waits for its end without reaping it, notes its end, then reaps it.
// False when the wait failed.
bool collect_child(pid_t pid, const RunningChild& child, int& status) {
    if (!wait_ended(pid)) return false;
    note_end(pid, child);
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid;
}

std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : spec.env) replaced = replaced || key == name;
        if (!replaced) env.push_back(std::move(entry));
    }
    for (const auto& [key, value] : spec.env) env.push_back(key + "=" + value);
    return env;
}

bool has_nul(const std::string& s) {
    return s.find('\0') != std::string::npos;
}

}  // namespace

ChildPoll poll_child(pid_t pid, int& status) {
    RunningChild child;
    {
        std::lock_guard lock(children_mutex());
        auto& children = running_children();
        auto found = children.find(pid);
        if (found == children.end()) return ChildPoll::Failed;  // reaped by the exit pass
        siginfo_t info{};
        int r;
        do {
            r = ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
        } while (r < 0 && errno == EINTR);
        if (r == 0 && info.si_pid == 0) {
            if (found->second.marker) found->second.marker->seen();
            return ChildPoll::Running;
        }
        child = std::move(found->second);
        children.erase(found);
        if (r != 0) return ChildPoll::Failed;
    }
    return collect_child(pid, child, status) ? ChildPoll::Ended : ChildPoll::Failed;
}

void kill_and_reap(pid_t pid) {
    RunningChild child;
    {
        std::lock_guard lock(children_mutex());
        auto found = running_children().find(pid);
        if (found == running_children().end()) return;  // already collected
        child = std::move(found->second);
        running_children().erase(found);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    collect_child(pid, child, status);
}

std::optional<Child> spawn_child(const ProcessSpec& spec,
                                 const std::shared_ptr<EngineLeftovers>& leftovers) {
    if (has_nul(spec.program) || has_nul(spec.cwd)) return std::nullopt;
    for (const auto& a : spec.args) {
        if (has_nul(a)) return std::nullopt;
    }
    for (const auto& [k, v] : spec.env) {
        if (has_nul(k) || has_nul(v) || k.find('=') != std::string::npos) return std::nullopt;
    }

    UniqueFd in_r, in_w, out_r, out_w, err_r, err_w;
    if (!make_pipe(in_r, in_w) || !make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) {
        return std::nullopt;
    }

    // The host record names the child before it can write anything: its
    // start time is taken first, so nothing it makes is older.
    const std::int64_t started = coarse_now_ns();
    auto marker = ChildMarker::prepare(started, leftovers ? leftovers->record() : nullptr);
    if (!marker) return std::nullopt;

    TiedChildSpec tied;
    tied.program = spec.program;
    tied.argv.push_back(spec.program);
    tied.argv.insert(tied.argv.end(), spec.args.begin(), spec.args.end());
    tied.envp = child_environment(spec);
    tied.cwd = spec.cwd;
    tied.stdin_fd = in_r.get();
    tied.stdout_fd = out_w.get();
    tied.stderr_fd = err_w.get();
    if (const auto& m = marker.value()) {
        tied.marker_dir_fd = m->dir_fd();
        tied.marker_pending = m->pending_name();
        tied.marker_prefix = m->prefix();
        tied.marker_suffix = m->suffix();
    }

    Child child;
    {
        // Registered under the same lock, so the exit pass never misses it.
        std::lock_guard lock(children_mutex());
        child.pid = start_tied_child(tied);
        if (child.pid < 0) return std::nullopt;
        if (const auto& m = marker.value()) m->started(child.pid);
        if (leftovers) {
            leftovers->child_started(child.pid, started);
            leftovers->keep_marker(marker.value());
        }
        running_children().emplace(child.pid, RunningChild{leftovers, marker.value()});
    }
    child.stdin_fd = std::move(in_w);
    child.stdout_fd = std::move(out_r);
    child.stderr_fd = std::move(err_r);
    return child;
}

void terminate_all_children() {
    std::lock_guard lock(children_mutex());
    for (const auto& [pid, child] : running_children()) {
        ::kill(pid, SIGKILL);
        wait_ended(pid);
        // The command that ran this child may never run again before the
        // process ends, so what the child left goes now, and with it the
        // record's marker.
        note_end(pid, child);
        if (child.leftovers) child.leftovers->remove();
        if (child.marker) child.marker->release();
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    running_children().clear();
}

}  // namespace pv::python_runtime
