#include "support/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace pv::engine::testing {

namespace {

EngineRun run_with(const std::vector<std::string>& args, const std::string& request,
                   const std::vector<std::string>& extra_env,
                   const std::function<void()>* at_stop) {
    int in[2], out[2], err[2];
    EngineRun run;
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv_text{PV_ENGINE_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, PV_ENGINE_EXE, &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) return run;
    std::size_t written = 0;
    bool in_open = true;
    if (request.empty()) {
        ::close(in[1]);
        in_open = false;
    }
    bool out_open = true, err_open = true;
    bool ended = false;  // reaped in the loop, while waiting for it to stop
    int status = 0;
    struct rusage usage {};
    // An engine that has not answered by then hangs: it is killed, and the
    // run reads as one without a reply.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out[0], POLLIN, 0};
        if (err_open) fds[n++] = {err[0], POLLIN, 0};
        if (in_open) fds[n++] = {in[1], POLLOUT, 0};
        const bool holding = at_stop && !run.held && !ended;
        int ready = ::poll(fds, n, holding ? 10 : 1000);
        if (holding && ::wait4(pid, &status, WUNTRACED | WNOHANG, &usage) == pid) {
            if (WIFSTOPPED(status)) {
                (*at_stop)();
                run.held = true;
                ::kill(pid, SIGCONT);
            } else {
                ended = true;
            }
        }
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) {
            if (std::chrono::steady_clock::now() < deadline) continue;
            ::kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in[1]) {
                ssize_t w = ::write(in[1], request.data() + written, request.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w <= 0 || written == request.size()) {
                    ::close(in[1]);
                    in_open = false;
                }
                continue;
            }
            char buf[65536];
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r <= 0) {
                ::close(fds[i].fd);
                (fds[i].fd == out[0] ? out_open : err_open) = false;
            } else {
                (fds[i].fd == out[0] ? run.out : run.err).append(buf, static_cast<std::size_t>(r));
            }
        }
    }
    if (in_open) ::close(in[1]);
    if (out_open) ::close(out[0]);
    if (err_open) ::close(err[0]);
    if (!ended) ::wait4(pid, &status, 0, &usage);
    run.max_rss_kb = usage.ru_maxrss;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!run.out.empty() && run.out.back() == '\n' && run.out.find('\n') == run.out.size() - 1) {
        run.reply = nlohmann::json::parse(run.out.substr(0, run.out.size() - 1), nullptr, false);
    }
    return run;
}

}  // namespace

EngineRun run_engine(const std::vector<std::string>& args, const std::string& request,
                     const std::vector<std::string>& extra_env) {
    return run_with(args, request, extra_env, nullptr);
}

EngineRun run_engine(const std::string& command, const nlohmann::json& request,
                     const std::vector<std::string>& extra_env) {
    return run_engine(std::vector<std::string>{command}, request.dump(), extra_env);
}

int run_command(const std::string& command_line, std::string* output) {
    FILE* pipe = ::popen((command_line + " 2>/dev/null").c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = ::pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

EngineRun run_engine_held_at(const std::string& command, const nlohmann::json& request,
                             const std::string& point, const std::function<void()>& at_stop) {
    return run_with({command}, request.dump(), {"PV_ENGINE_TEST_STOP=" + point}, &at_stop);
}

}  // namespace pv::engine::testing
