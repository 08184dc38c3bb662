#include "python_runtime/tied_child.h"

#include <fcntl.h>
#include <linux/prctl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>

// What runs in the child before the program: no sanitizer hooks, which
// would touch the host thread's state from another process.
#define PV_CHILD_SIDE __attribute__((no_sanitize("thread", "address")))

#if defined(__SANITIZE_THREAD__)
#define PV_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PV_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef PV_UNDER_THREAD_SANITIZER
#define PV_UNDER_THREAD_SANITIZER 0
#endif

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace pv::python_runtime {
namespace {

constexpr std::size_t kChildStack = 64 * 1024;
constexpr int kSignals = 64;

// The kernel's own sigaction record (rt_sigaction), so the child calls no
// library wrapper: it runs in the host's memory, on a thread's stack that is
// not its own, and must not touch anything a library keeps.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// Everything the child needs, laid out before it starts; it allocates
// nothing and reports a failure as its errno on `error_fd`, a close-on-exec
// pipe whose end the parent sees at once when the program has started.
struct Plan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* cwd;
    int fds[3];
    pid_t host;
    int marker_dir;
    const char* marker_pending;
    const char* marker_prefix;
    const char* marker_suffix;
    int error_fd;
};

PV_CHILD_SIDE long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
    return ::syscall(number, a, b, c, d, e);
}

[[noreturn]] PV_CHILD_SIDE void child_fails(Plan* plan, int error) {
    const int reported = error == 0 ? EINVAL : error;
    sys(SYS_write, plan->error_fd, reinterpret_cast<long>(&reported), sizeof reported);
    sys(SYS_exit_group, 127);
    __builtin_unreachable();
}

// Appends the decimal digits of `value` at `out`; the end.
PV_CHILD_SIDE char* put_decimal(char* out, long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

PV_CHILD_SIDE char* put_text(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

PV_CHILD_SIDE int child_main(void* data) {
    auto* plan = static_cast<Plan*>(data);
    // The error pipe above 2 as well, where no pipe end put in place below
    // can land on it.
    const long error_fd = sys(SYS_fcntl, plan->error_fd, F_DUPFD_CLOEXEC, 3);
    if (error_fd < 0) sys(SYS_exit_group, 127);
    plan->error_fd = static_cast<int>(error_fd);

    // Handlers of the host would run here, in its memory: every caught
    // signal goes back to its default (ignored ones stay ignored, as across
    // any exec), and a broken pipe ends the engine as it would by default.
    for (int sig = 1; sig <= kSignals; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        KernelSigaction old{};
        if (sys(SYS_rt_sigaction, sig, 0, reinterpret_cast<long>(&old), sizeof(unsigned long)) != 0)
            continue;
        const bool ignored = old.handler == SIG_IGN && sig != SIGPIPE;
        if (old.handler == SIG_DFL || ignored) continue;
        KernelSigaction fresh{};
        fresh.handler = SIG_DFL;
        sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&fresh), 0, sizeof(unsigned long));
    }

    // Die with the thread that started this child; then make sure that
    // thread's process had not already gone before the request was made.
    if (sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0) child_fails(plan, errno);
    if (sys(SYS_getppid) != plan->host) child_fails(plan, ESRCH);

    if (plan->marker_dir >= 0) {
        char name[256];
        char* end = put_text(name, plan->marker_prefix);
        end = put_decimal(end, sys(SYS_getpid));
        end = put_text(end, plan->marker_suffix);
        *end = '\0';
        if (sys(SYS_renameat2, plan->marker_dir, reinterpret_cast<long>(plan->marker_pending),
                plan->marker_dir, reinterpret_cast<long>(name), 0) != 0)
            child_fails(plan, errno);
    }

    // The pipe ends first go above 2, so putting one in place can never
    // overwrite another that still has to move.
    int moved[3];
    for (int i = 0; i < 3; ++i) {
        moved[i] = static_cast<int>(sys(SYS_fcntl, plan->fds[i], F_DUPFD, 3));
        if (moved[i] < 0) child_fails(plan, errno);
    }
    for (int i = 0; i < 3; ++i) {
        if (sys(SYS_dup3, moved[i], i, 0) < 0) child_fails(plan, errno);
    }
    // Every other descriptor closes when the program starts (the error
    // pipe too, which tells the parent it has started).
    if (sys(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) child_fails(plan, errno);
    if (sys(SYS_chdir, reinterpret_cast<long>(plan->cwd)) != 0) child_fails(plan, errno);
    const unsigned long none = 0;
    sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    sys(SYS_execve, reinterpret_cast<long>(plan->program), reinterpret_cast<long>(plan->argv),
        reinterpret_cast<long>(plan->envp));
    child_fails(plan, errno);
}

}  // namespace

pid_t start_tied_child(const TiedChildSpec& spec) {
    std::vector<std::string> argv_text = spec.argv, env_text = spec.envp;
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    Plan plan{};
    plan.program = spec.program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.cwd = spec.cwd.c_str();
    plan.fds[0] = spec.stdin_fd;
    plan.fds[1] = spec.stdout_fd;
    plan.fds[2] = spec.stderr_fd;
    plan.host = ::getpid();
    plan.marker_dir = spec.marker_dir_fd;
    plan.marker_pending = spec.marker_pending.c_str();
    plan.marker_prefix = spec.marker_prefix.c_str();
    plan.marker_suffix = spec.marker_suffix.c_str();
    if (spec.marker_dir_fd >= 0 &&
        spec.marker_prefix.size() + spec.marker_suffix.size() + 24 >= 256) {
        return -1;
    }
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) return -1;
    plan.error_fd = error_pipe[1];

    std::unique_ptr<char[]> stack(new char[kChildStack]);
    auto top = reinterpret_cast<std::uintptr_t>(stack.get() + kChildStack);
    top &= ~static_cast<std::uintptr_t>(15);

    // No signal may reach the child before it has reset the handlers; the
    // host thread's own mask comes back once the child runs the program.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
#if PV_UNDER_THREAD_SANITIZER
    // The sanitizer takes every clone for a fork and resets its own state
    // in the child, which would be the host's with CLONE_VM: a real fork,
    // which it models, runs the same child.
    (void)top;
    const pid_t pid = ::fork();
    if (pid == 0) child_main(&plan);
#else
    // CLONE_VFORK: this thread waits until the child has run the program or
    // failed, so the plan and the stack stay valid for as long as it needs
    // them, and the host's memory is not copied for a child that is about to
    // replace it.
    const pid_t pid =
        ::clone(child_main, reinterpret_cast<void*>(top), CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
#endif
    const int clone_error = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::close(error_pipe[1]);
    if (pid < 0) {
        ::close(error_pipe[0]);
        errno = clone_error;
        return -1;
    }
    int child_error = 0;
    ssize_t n;
    do {
        n = ::read(error_pipe[0], &child_error, sizeof child_error);
    } while (n < 0 && errno == EINTR);
    ::close(error_pipe[0]);
    if (n != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // It may have renamed its marker before it failed.
        if (spec.marker_dir_fd >= 0) {
            const std::string renamed =
                spec.marker_prefix + std::to_string(pid) + spec.marker_suffix;
            ::unlinkat(spec.marker_dir_fd, renamed.c_str(), 0);
        }
        return -1;
    }
    return pid;
}

}  // namespace pv::python_runtime
