// pv-fake-engine: stands in for the extraction engine in the host's own
// protocol tests (the runner, the reply envelope, the consumer extraction
// command). It is never shipped; every end-to-end test uses the real engine.
//
// It reads its scenario from the JSON file named by the environment
// variable PV_FAKE_ENGINE_SCENARIO (the host passes its environment on).
// Its only argument is the sub-command's name.
//
// Scenario file:
//   {
//     "record": "/path/runs.jsonl",     optional: one line per run is appended,
//                                       {"argv":[...],"pid":N,"cwd":"...","stdin":"..."}
//     "<sub-command>": STEP | [STEP, ...]
//   }
// A list gives the first run of that sub-command its first STEP, the second
// run its second, and so on; the last STEP repeats (runs are counted in
// "<scenario>.runs.<sub-command>", under flock, so concurrent runs count
// right). A sub-command without an entry exits 70 writing nothing.
//
// STEP (every key optional), applied in this order:
//   "read_stdin": bool           read standard input to its end first (default true)
//   "delay_ms": N                sleep before creating files and writing
//   "grandchild_sleep_ms": N     fork a process that keeps stdout and stderr
//                                open and sleeps N ms
//   "files": [ENTRY, ...]        created in order; ENTRY is
//        {"path": P, "content": C}            a regular file (content default "")
//        {"path": P, "dir": true}             a directory (mode 0700)
//        {"path": P, "symlink": T}            a symbolic link to T
//        {"path": P, "hardlink": T}           a second name for the file T
//        {"path": P, "chmod": "0000"}         change the mode of P
//   "stdout": TEXT               written to standard output
//   "stdout_hex": HEX            raw bytes, after "stdout"
//   "stdout_repeat": {"text": T, "count": N}  T written N times, after those
//   "stderr", "stderr_hex", "stderr_repeat"   the same for standard error
//   "sleep_after_ms": N          sleep after writing
//   "signal": N                  raise signal N (after writing)
//   "exit_code": N               exit status (default 0)
// In "stdout", "stderr", and the files' "path", "content", "symlink" and
// "hardlink", ${request:KEY} is replaced by the text value of the top-level key KEY of
// the JSON request read from standard input (empty when absent), ${cwd}
// by the working directory and ${pid} by this process's id.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

using nlohmann::json;

namespace {

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// How many earlier runs of this sub-command the scenario has seen.
int next_run_index(const std::string& scenario, const std::string& command) {
    std::string counter = scenario + ".runs." + command;
    int fd = ::open(counter.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    ::flock(fd, LOCK_EX);
    std::string text = read_all(fd);
    int seen = text.empty() ? 0 : std::atoi(text.c_str());
    std::string next = std::to_string(seen + 1);
    ::lseek(fd, 0, SEEK_SET);
    if (::ftruncate(fd, 0) == 0) write_all(fd, next);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return seen;
}

std::string substitute(std::string text, const json& request, const std::string& cwd) {
    for (;;) {
        auto start = text.find("${");
        if (start == std::string::npos) break;
        auto end = text.find('}', start);
        if (end == std::string::npos) break;
        std::string name = text.substr(start + 2, end - start - 2);
        std::string value;
        if (name == "cwd") {
            value = cwd;
        } else if (name == "pid") {
            value = std::to_string(::getpid());
        } else if (name.rfind("request:", 0) == 0) {
            std::string key = name.substr(8);
            if (request.is_object() && request.contains(key) && request[key].is_string()) {
                value = request[key].get<std::string>();
            }
        }
        text.replace(start, end - start + 1, value);
    }
    return text;
}

std::string stream_bytes(const json& step, const std::string& stream, const json& request,
                         const std::string& cwd) {
    std::string out;
    if (step.contains(stream)) out += substitute(step[stream].get<std::string>(), request, cwd);
    if (step.contains(stream + "_hex")) out += from_hex(step[stream + "_hex"].get<std::string>());
    if (step.contains(stream + "_repeat")) {
        const json& r = step[stream + "_repeat"];
        std::string piece = r.value("text", "x");
        long count = r.value("count", 0L);
        out.reserve(out.size() + piece.size() * static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) out += piece;
    }
    return out;
}

void sleep_ms(const json& step, const char* key) {
    if (step.contains(key)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step[key].get<long>()));
    }
}

bool sigpipe_is_default() {
    struct sigaction current {};
    ::sigaction(SIGPIPE, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

// The descriptors this process inherited (the listing's own one left out).
json open_descriptors() {
    json fds = json::array();
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return fds;
    const int own = ::dirfd(dir);
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        int fd = std::atoi(name.c_str());
        if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
    return fds;
}

}  // namespace

int main(int argc, char** argv) {
    const char* scenario_path = std::getenv("PV_FAKE_ENGINE_SCENARIO");
    if (!scenario_path || argc < 2) return 70;
    json scenario;
    try {
        std::ifstream in(scenario_path);
        scenario = json::parse(in);
    } catch (...) {
        return 71;
    }
    const std::string command = argv[1];
    char cwd_buf[4096];
    std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "";

    json step = json::object();
    if (scenario.contains(command)) {
        const json& entry = scenario[command];
        if (entry.is_array()) {
            if (entry.empty()) return 70;
            int index = next_run_index(scenario_path, command);
            step = entry[std::min<std::size_t>(static_cast<std::size_t>(index), entry.size() - 1)];
        } else {
            step = entry;
        }
    } else {
        return 70;
    }

    std::string stdin_bytes;
    if (step.value("read_stdin", true)) stdin_bytes = read_all(0);
    json request = json::parse(stdin_bytes, nullptr, false);

    if (scenario.contains("record")) {
        json line = {{"argv", json::array()},
                     {"pid", ::getpid()},
                     {"cwd", cwd},
                     {"stdin", stdin_bytes},
                     {"sigpipe_default", sigpipe_is_default()},
                     {"open_fds", open_descriptors()}};
        for (int i = 0; i < argc; ++i) line["argv"].push_back(argv[i]);
        std::string path = scenario["record"].get<std::string>();
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            write_all(fd, line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }

    sleep_ms(step, "delay_ms");

    if (step.contains("grandchild_sleep_ms")) {
        long ms = step["grandchild_sleep_ms"].get<long>();
        if (::fork() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            _exit(0);
        }
    }

    for (const json& f : step.value("files", json::array())) {
        std::string path = substitute(f["path"].get<std::string>(), request, cwd);
        if (f.value("dir", false)) {
            ::mkdir(path.c_str(), 0700);
        } else if (f.contains("symlink")) {
            std::string target = substitute(f["symlink"].get<std::string>(), request, cwd);
            if (::symlink(target.c_str(), path.c_str()) != 0) return 72;
        } else if (f.contains("hardlink")) {
            std::string target = substitute(f["hardlink"].get<std::string>(), request, cwd);
            if (::link(target.c_str(), path.c_str()) != 0) return 72;
        } else if (f.contains("chmod")) {
            ::chmod(path.c_str(),
                    static_cast<mode_t>(std::stoi(f["chmod"].get<std::string>(), nullptr, 8)));
        } else {
            std::ofstream out(path, std::ios::binary);
            out << substitute(f.value("content", ""), request, cwd);
        }
    }

    write_all(1, stream_bytes(step, "stdout", request, cwd));
    write_all(2, stream_bytes(step, "stderr", request, cwd));
    sleep_ms(step, "sleep_after_ms");
    if (step.contains("signal")) {
        int sig = step["signal"].get<int>();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    return step.value("exit_code", 0);
}
