#include "delivery/destination_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/files.h"

namespace pv::engine {
namespace {

EngineError folder_invalid() {
    return request_error("consumer_export_folder_invalid",
                         "The destination folder cannot be used.");
}

// The destination as the request names it with trailing "/" and "."
// components dropped, so that opening it without following links examines
// the last real name. Empty when it ends in ".." (the parent of wherever the
// name before leads).
std::string without_trailing_dots(const std::string& path) {
    std::size_t end = path.size();
    for (;;) {
        while (end > 1 && path[end - 1] == '/') --end;
        if (end > 2 && path[end - 1] == '.' && path[end - 2] == '/') {
            end -= 2;
            continue;
        }
        break;
    }
    if (end == 0) return "/";
    const std::string kept = path.substr(0, end);
    if (kept == ".." || (end >= 3 && kept.compare(end - 3, 3, "/..") == 0)) return "";
    return kept;
}

std::filesystem::path resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::filesystem::path out = real ? real : "";
    std::free(real);
    return out;
}

}  // namespace

EngineResult<DestinationFolder> DestinationFolder::open(const std::string& output_parent) {
    if (output_parent.empty() || output_parent[0] != '/' || has_nul(output_parent))
        return fail(folder_invalid());
    std::string opened_as = without_trailing_dots(output_parent);
    if (opened_as.empty()) return fail(folder_invalid());
    directory_fd::DirectoryFd fd = directory_fd::open_at(AT_FDCWD, opened_as);
    if (!fd) return fail(folder_invalid());
    // It must also be the folder the request names, as the name resolves
    // now: a folder moved, or a link swapped in above it, between the host's
    // check and this open is refused, never written to under another name.
    std::filesystem::path canonical = resolved(opened_as);
    if (canonical.empty()) return fail(folder_invalid());
    DestinationFolder folder(std::move(opened_as), std::move(canonical), std::move(fd));
    if (!folder.named_by_request()) return fail(folder_invalid());
    return folder;
}

bool DestinationFolder::named_by_request() const {
    if (resolved(opened_as_) != canonical_) return false;
    directory_fd::DirectoryFd again = directory_fd::open_at(AT_FDCWD, canonical_.string());
    return again && directory_fd::same_file(again.get(), fd_.get());
}

bool DestinationFolder::still_holds(const std::string& name, int entry_fd) const {
    struct stat entry {
    }, expected{};
    return named_by_request() &&
           ::fstatat(fd_.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(entry_fd, &expected) == 0 && entry.st_dev == expected.st_dev &&
           entry.st_ino == expected.st_ino;
}

}  // namespace pv::engine
