// What one run of a sub-command must come to: which process descriptions are
// accepted, when the request is produced, how long the child may take, which
// of the workers' reports ends the run early, and which failure a run that
// went wrong is reported as. The child itself and the pipes are handled in
// child_process.cpp and pipe_workers.cpp.
#include "python_runtime/runner.h"

#include <chrono>
#include <memory>
#include <optional>

#include "python_runtime/child_process.h"
#include "python_runtime/pipe_workers.h"

namespace pv::python_runtime {

namespace {

using Clock = std::chrono::steady_clock;
using K = PythonRuntimeBridgeErrorKind;

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(50);
constexpr auto FALLBACK_SLEEP = std::chrono::milliseconds(1);

bool is_module_form(const std::vector<std::string>& args) {
    return args.size() == 3 && args[0] == "-m";
}

}  // namespace

Result<RunOutput, PythonRuntimeBridgeError> run_runtime_command(
    const PythonRuntimeExecutor& executor, RuntimeCommand command, const RequestProducer& request,
    const std::shared_ptr<EngineLeftovers>& leftovers) {
    auto failure = [command](K kind) { return fail(PythonRuntimeBridgeError::of(kind, command)); };

    // The executor describes the child; a development executor's module form
    // must name exactly this sub-command, so a test seam cannot run another.
    auto spec = executor.process_spec(command);
    if (!spec) return fail(std::move(spec).error());
    if (is_module_form(spec->args) && spec->args != fixed_runtime_args(command)) {
        return failure(K::RuntimeProtocolMismatch);
    }

    // The time limit counts from the child's start.
    auto child = spawn_child(*spec, leftovers);
    if (!child) return failure(K::RuntimeSpawnFailed);
    const auto started = Clock::now();
    const auto limit = effective_time_limit(command);
    const pid_t pid = child->pid;

    // The request bytes are produced only once the child runs, so a request
    // that cannot be written still costs a started child, which is killed.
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

    // Each pipe end goes to exactly one worker; the wake pipe lets this
    // thread release them all when it gives the run up.
    UniqueFd wake_r, wake_w;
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

    // Wait for the child's end and all three workers' reports, or the first
    // failure a worker reports, or the time limit; the first failure is the
    // one reported.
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

    // Stop listening, wake any worker still blocked, join them in order.
    channel->close_receiver();
    wake_w.reset();
    bool joins_ok = true;
    for (auto& w : workers) joins_ok = join_worker(w) && joins_ok;

    // A failed worker outweighs everything, then what was recorded while
    // waiting, then a stream that did not end cleanly.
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
    terminate_all_children();
}

}  // namespace pv::python_runtime
