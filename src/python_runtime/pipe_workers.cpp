#include "python_runtime/pipe_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace pv::python_runtime {

namespace {

constexpr std::size_t READ_SIZE = 4096;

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

}  // namespace

void stdin_worker(UniqueFd fd, std::string bytes, int wake_fd, Channel& channel) {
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

void reader_worker(UniqueFd fd, Stream stream, std::size_t cap, int wake_fd, Channel& channel) {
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

bool join_worker(Worker& w) {
    if (!w.thread.joinable()) return false;
    w.thread.join();
    return !*w.abnormal;
}

}  // namespace pv::python_runtime
