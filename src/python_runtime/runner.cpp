#include "python_runtime/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "python_runtime/child_marker.h"
#include "python_runtime/engine_work_folders.h"
#include "python_runtime/tied_child.h"

extern char** environ;

namespace pv::python_runtime {

namespace {

using Clock = std::chrono::steady_clock;
using K = PythonRuntimeBridgeErrorKind;

constexpr std::size_t READ_SIZE = 4096;
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(50);
constexpr auto FALLBACK_SLEEP = std::chrono::milliseconds(1);

// ---- running children ------------------------------------------------------
// Every started child that has not been reaped yet, with what it may leave
// behind and its marker in the host record. Whoever reaps a child removes it
// under this lock first, so a kill never reaches a reused pid.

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

enum class ChildPoll { Running, Ended, Failed };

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

// ---- descriptors -----------------------------------------------------------

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

// ---- worker messages -------------------------------------------------------

enum class Stream { Stdout, Stderr };

struct WorkerEvent {
    enum class Type { StreamOutput, StreamOverCap, StreamReadFailed, StdinFinished };
    Type type = Type::StreamReadFailed;
    Stream stream = Stream::Stdout;
    std::string bytes;
    bool failed = false;
};

// Unbounded, three senders, one receiver. Once the receiver has gone,
// messages are dropped without notice.
class Channel {
  public:
    void send(WorkerEvent e) {
        {
            std::lock_guard lock(m_);
            if (closed_) return;
            queue_.push_back(std::move(e));
        }
        arrived_.notify_one();
    }
    // The waiting thread's sleep: it ends early when a message arrives, so a
    // finished run is noticed at once rather than at the next 50 ms tick.
    void sleep_unless_message(Clock::duration d) {
        std::unique_lock lock(m_);
        arrived_.wait_for(lock, d, [&] { return !queue_.empty(); });
    }
    std::optional<WorkerEvent> try_receive() {
        std::lock_guard lock(m_);
        if (queue_.empty()) return std::nullopt;
        WorkerEvent e = std::move(queue_.front());
        queue_.pop_front();
        return e;
    }
    void close_receiver() {
        std::lock_guard lock(m_);
        closed_ = true;
        queue_.clear();
    }

  private:
    std::mutex m_;
    std::condition_variable arrived_;
    std::deque<WorkerEvent> queue_;
    bool closed_ = false;
};

// Waits until `fd` is ready for `events` or the wake descriptor fires (the
// waiting thread closes its write end when it abandons the run, so a
// grandchild holding our pipes open cannot hold a worker forever).
enum class Ready { Fd, Woken, Failed };

Ready wait_ready(int fd, short events, int wake_fd) {
    struct pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Ready::Failed;
        }
        // Woken first: a descendant trickling output must not keep us.
        if (fds[1].revents) return Ready::Woken;
        if (fds[0].revents) return Ready::Fd;
    }
}

void stdin_worker(Fd fd, std::string bytes, int wake_fd, Channel& channel) {
    // A write to an engine that has gone must fail, not raise SIGPIPE; the
    // signal a failed write raises is aimed at this thread, so blocking it
    // here keeps the host safe even before its process-wide ignore is set.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);

    bool failed = false;
    std::size_t written = 0;
    if (!bytes.empty()) {
        int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) failed = true;
    }
    while (!failed && written < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (wait_ready(fd.get(), POLLOUT, wake_fd) != Ready::Fd) failed = true;
            continue;
        }
        failed = true;
    }
    if (::close(fd.release()) != 0 && errno != EINTR) failed = true;
    WorkerEvent e;
    e.type = WorkerEvent::Type::StdinFinished;
    e.failed = failed;
    channel.send(std::move(e));
}

void reader_worker(Fd fd, Stream stream, std::size_t cap, int wake_fd, Channel& channel) {
    std::string buffer;
    char chunk[READ_SIZE];
    auto send = [&](WorkerEvent::Type type) {
        WorkerEvent e;
        e.type = type;
        e.stream = stream;
        if (type == WorkerEvent::Type::StreamOutput) e.bytes = std::move(buffer);
        fd.reset();  // an engine that keeps writing gets a broken pipe
        channel.send(std::move(e));
    };
    for (;;) {
        Ready ready = wait_ready(fd.get(), POLLIN, wake_fd);
        if (ready == Ready::Woken) {
            fd.reset();
            return;  // the run was abandoned; nobody listens any more
        }
        if (ready == Ready::Failed) return send(WorkerEvent::Type::StreamReadFailed);
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return send(WorkerEvent::Type::StreamReadFailed);
        if (n == 0) return send(WorkerEvent::Type::StreamOutput);
        if (buffer.size() + static_cast<std::size_t>(n) > cap) {
            return send(WorkerEvent::Type::StreamOverCap);
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// A worker thread that records whether its body ended abnormally.
struct Worker {
    std::thread thread;
    std::shared_ptr<bool> abnormal = std::make_shared<bool>(false);
};

template <typename Body>
Worker start_worker(Body body) {
    Worker w;
    auto abnormal = w.abnormal;
    w.thread = std::thread([abnormal, body = std::move(body)]() mutable {
        try {
            body();
        } catch (...) {
            *abnormal = true;
        }
    });
    return w;
}

// False when the worker ended abnormally.
bool join_worker(Worker& w) {
    if (!w.thread.joinable()) return false;
    w.thread.join();
    return !*w.abnormal;
}

// ---- spawning --------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    Fd stdin_fd, stdout_fd, stderr_fd;
};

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

std::optional<Child> spawn_child(const ProcessSpec& spec,
                                 const std::shared_ptr<EngineLeftovers>& leftovers) {
    if (has_nul(spec.program) || has_nul(spec.cwd)) return std::nullopt;
    for (const auto& a : spec.args) {
        if (has_nul(a)) return std::nullopt;
    }
    for (const auto& [k, v] : spec.env) {
        if (has_nul(k) || has_nul(v) || k.find('=') != std::string::npos) return std::nullopt;
    }

    Fd in_r, in_w, out_r, out_w, err_r, err_w;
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

bool is_module_form(const std::vector<std::string>& args) {
    return args.size() == 3 && args[0] == "-m";
}

}  // namespace

Result<RunOutput, PythonRuntimeBridgeError> run_runtime_command(
    const PythonRuntimeExecutor& executor, RuntimeCommand command, const RequestProducer& request,
    const std::shared_ptr<EngineLeftovers>& leftovers) {
    auto failure = [command](K kind) { return fail(PythonRuntimeBridgeError::of(kind, command)); };

    // 1, 2. The process description and the acceptance rule.
    auto spec = executor.process_spec(command);
    if (!spec) return fail(std::move(spec).error());
    if (is_module_form(spec->args) && spec->args != fixed_runtime_args(command)) {
        return failure(K::RuntimeProtocolMismatch);
    }

    // 3, 4. Start the child; the limit counts from here.
    auto child = spawn_child(*spec, leftovers);
    if (!child) return failure(K::RuntimeSpawnFailed);
    const auto started = Clock::now();
    const auto limit = effective_time_limit(command);
    const pid_t pid = child->pid;

    // 5. The request bytes, produced only now.
    std::string request_bytes;
    if (request) {
        std::optional<std::string> produced;
        try {
            produced = request();
        } catch (...) {
        }
        if (!produced) {
            kill_and_reap(pid);
            return failure(K::InvalidRequest);
        }
        request_bytes = std::move(*produced);
    }

    // 6, 7. Each pipe end goes to exactly one worker.
    Fd wake_r, wake_w;
    if (!make_pipe(wake_r, wake_w)) {
        kill_and_reap(pid);
        return failure(K::RuntimeOutputInvalid);
    }
    auto channel = std::make_shared<Channel>();
    Worker workers[3];
    int started_workers = 0;
    try {
        int wake = wake_r.get();
        workers[0] = start_worker(
            [fd = std::move(child->stdin_fd), bytes = std::move(request_bytes), wake,
             channel]() mutable { stdin_worker(std::move(fd), std::move(bytes), wake, *channel); });
        ++started_workers;
        workers[1] = start_worker([fd = std::move(child->stdout_fd), wake, channel]() mutable {
            reader_worker(std::move(fd), Stream::Stdout, STDOUT_CAP, wake, *channel);
        });
        ++started_workers;
        workers[2] = start_worker([fd = std::move(child->stderr_fd), wake, channel]() mutable {
            reader_worker(std::move(fd), Stream::Stderr, STDERR_CAP, wake, *channel);
        });
        ++started_workers;
    } catch (...) {
        // The system refused a thread: abandon the run like a failed worker.
        kill_and_reap(pid);
        wake_w.reset();
        channel->close_receiver();
        for (int i = 0; i < started_workers; ++i) join_worker(workers[i]);
        return fail(PythonRuntimeBridgeError::of(K::RuntimeWorkerFailed, std::nullopt));
    }

    // 8. The waiting loop.
    std::optional<K> recorded;
    std::optional<int> wait_status;
    bool stdin_finished = false;
    std::optional<WorkerEvent> stdout_result, stderr_result;
    for (;;) {
        if (auto event = channel->try_receive()) {
            if (event->type == WorkerEvent::Type::StdinFinished) {
                stdin_finished = true;
                if (event->failed && !recorded) recorded = K::RuntimeStdinFailed;
            } else {
                const bool out = event->stream == Stream::Stdout;
                if (event->type == WorkerEvent::Type::StreamOverCap && !recorded) {
                    recorded = out ? K::RuntimeStdoutTooLarge : K::RuntimeStderrTooLarge;
                }
                (out ? stdout_result : stderr_result) = std::move(*event);
            }
            continue;
        }
        if (recorded) {
            kill_and_reap(pid);
            break;
        }
        if (!wait_status) {
            int status = 0;
            ChildPoll p = poll_child(pid, status);
            if (p == ChildPoll::Failed) {
                recorded = K::RuntimeOutputInvalid;
                kill_and_reap(pid);
                break;
            }
            if (p == ChildPoll::Ended) wait_status = status;
        }
        if (wait_status && stdin_finished && stdout_result && stderr_result) break;
        const auto elapsed = Clock::now() - started;
        if (elapsed >= limit) {
            recorded = K::RuntimeTimeout;
            kill_and_reap(pid);
            break;
        }
        auto left = limit - (Clock::now() - started);
        if (left <= Clock::duration::zero()) {
            channel->sleep_unless_message(FALLBACK_SLEEP);
        } else {
            channel->sleep_unless_message(std::min<Clock::duration>(POLL_INTERVAL, left));
        }
    }

    // 9. Stop listening, wake any worker still blocked, join in order.
    channel->close_receiver();
    wake_w.reset();
    bool joins_ok = true;
    for (auto& w : workers) joins_ok = join_worker(w) && joins_ok;

    // 10. The outcome.
    if (!joins_ok) return fail(PythonRuntimeBridgeError::of(K::RuntimeWorkerFailed, std::nullopt));
    if (recorded) return failure(*recorded);
    auto stream_outcome = [](const std::optional<WorkerEvent>& r, K over) -> std::optional<K> {
        if (!r || r->type == WorkerEvent::Type::StreamReadFailed) return K::RuntimeOutputInvalid;
        if (r->type == WorkerEvent::Type::StreamOverCap) return over;
        return std::nullopt;
    };
    if (auto k = stream_outcome(stdout_result, K::RuntimeStdoutTooLarge)) return failure(*k);
    if (auto k = stream_outcome(stderr_result, K::RuntimeStderrTooLarge)) return failure(*k);
    RunOutput out;
    out.has_wait_status = true;
    out.wait_status = *wait_status;
    out.stdout_bytes = std::move(stdout_result->bytes);
    out.stderr_bytes = std::move(stderr_result->bytes);
    return out;
}

void terminate_running_children() {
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
