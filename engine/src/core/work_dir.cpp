#include "core/work_dir.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/files.h"

namespace pv::engine {

namespace {

constexpr std::string_view kPrefix = "palvatrenook-engine-";

// A run that was killed (the host's time limit) could not remove its folder,
// which holds copies of someone's messages. Each folder names the process
// that made it; folders of ours whose process is gone are removed here.
void remove_abandoned(const std::filesystem::path& temp) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
        std::size_t dash = name.find('-', kPrefix.size());
        if (dash == std::string::npos) continue;
        std::string pid_text = name.substr(kPrefix.size(), dash - kPrefix.size());
        if (pid_text.empty() || pid_text.size() > 9 ||
            pid_text.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid()) {
            continue;
        }
        pid_t pid = static_cast<pid_t>(std::stol(pid_text));
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) remove_tree(entry.path());
    }
}

}  // namespace

EngineResult<std::unique_ptr<WorkDir>> WorkDir::create() {
    auto temp = canonical_temp_dir();
    if (!temp) return fail(std::move(temp).error());
    remove_abandoned(*temp);
    std::string pattern =
        (*temp / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail(internal_error("work_directory_unavailable",
                                   "The engine cannot create its private working folder."));
    }
    ::chmod(pattern.c_str(), 0700);
    return std::unique_ptr<WorkDir>(new WorkDir(pattern));
}

WorkDir::~WorkDir() {
    remove();
}

std::filesystem::path WorkDir::fresh_path(const std::string& stem) {
    return path_ / (std::to_string(++counter_) + "-" + stem);
}

void WorkDir::discard(const std::filesystem::path& file) {
    try {
        discarding_.emplace_back([file] { remove_tree(file); });
    } catch (const std::system_error&) {
        remove_tree(file);
    }
}

bool WorkDir::remove() {
    for (std::thread& t : discarding_) t.join();
    discarding_.clear();
    if (removed_) return true;
    removed_ = remove_tree(path_);
    return removed_;
}

}  // namespace pv::engine
