#include "consumer_commands/temp_pdf_leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "consumer_commands/engine_partial_names.h"

namespace pv::consumer_commands {

std::shared_ptr<TempPdfLeftovers> TempPdfLeftovers::in_temp_dir(directory_fd::DirectoryFd dir) {
    return std::shared_ptr<TempPdfLeftovers>(new TempPdfLeftovers(std::move(dir), {}));
}

std::shared_ptr<TempPdfLeftovers> TempPdfLeftovers::before_render() {
    auto temp = paths::canonical_system_temp_dir();
    if (!temp) return nullptr;
    auto dir = directory_fd::open_no_follow(*temp);
    if (!dir) return nullptr;
    auto names = directory_fd::names(dir.get());
    if (!names) return nullptr;
    std::set<std::string> before;
    for (auto& name : *names)
        if (name.starts_with("palvatrenook-consumer-pdf-")) before.insert(std::move(name));
    return std::shared_ptr<TempPdfLeftovers>(
        new TempPdfLeftovers(std::move(dir), std::move(before)));
}

// A PDF is one file, gone in one step: nothing of it can be left half way.
void TempPdfLeftovers::remove_of(pid_t pid, const python_runtime::TakeAway&) const {
    auto names = directory_fd::names(dir_.get());
    if (!names) return;
    for (const auto& name : *names) {
        if (!is_child_temp_pdf_name(name, pid) || before_.count(name)) continue;
        struct stat st {};
        if (::fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || !made_by_child(st))
            continue;
        ::unlinkat(dir_.get(), name.c_str(), 0);
    }
}

}  // namespace pv::consumer_commands
