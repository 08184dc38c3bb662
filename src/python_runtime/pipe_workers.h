// The three worker threads of one run: one writes the request into the
// child's stdin, two read its stdout and stderr up to their caps. Each tells
// the waiting thread what happened through one channel. Every worker also
// watches a wake descriptor, which the waiting thread closes when it gives
// the run up, so that a grandchild holding a pipe open cannot keep a worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "python_runtime/cloexec_pipe.h"

namespace pv::python_runtime {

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
    void sleep_unless_message(std::chrono::steady_clock::duration d) {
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

// Writes `bytes` (none: closes at once), then reports StdinFinished.
void stdin_worker(UniqueFd fd, std::string bytes, int wake_fd, Channel& channel);
// Reads to the end, or until `cap` would be passed, then reports.
void reader_worker(UniqueFd fd, Stream stream, std::size_t cap, int wake_fd, Channel& channel);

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
bool join_worker(Worker& w);

}  // namespace pv::python_runtime
