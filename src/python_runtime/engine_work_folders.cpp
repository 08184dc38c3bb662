#include "python_runtime/engine_work_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/directory_fd.h"
#include "common/paths.h"

namespace pv::python_runtime {

namespace {

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The engine's name with mkdtemp's six characters after the prefix.
bool is_work_folder_name(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!is_letter_or_digit(name[i])) return false;
    return true;
}

}  // namespace

void remove_engine_work_folders(pid_t pid,
                                const std::function<bool(const struct stat&)>& made_by_child,
                                const TakeAway& take_away) {
    if (pid <= 0) return;
    auto temp = paths::canonical_system_temp_dir();
    if (!temp) return;
    auto dir = directory_fd::open_no_follow(*temp);
    if (!dir) return;
    auto entries = directory_fd::names(dir.get());
    if (!entries) return;
    const std::string prefix = "palvatrenook-engine-" + std::to_string(pid) + "-";
    for (const auto& name : *entries) {
        if (!is_work_folder_name(name, prefix)) continue;
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
            (made_by_child && !made_by_child(st)))
            continue;
        take_away(dir.get(), *temp, name);
    }
}

}  // namespace pv::python_runtime
