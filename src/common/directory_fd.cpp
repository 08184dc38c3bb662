#include "common/directory_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/unicode_text.h"

namespace pv::directory_fd {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Deeper than anything the engine makes; a tree deeper than this was not
// made by it and is left alone.
constexpr int kMaxRemovalDepth = 8;

bool remove_below(int dir_fd, const std::string& name, int depth) {
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if ((errno != EISDIR && errno != EPERM) || depth >= kMaxRemovalDepth) return false;
    DirectoryFd sub = open_at(dir_fd, name);
    if (!sub) return errno == ENOENT;
    auto entries = names(sub.get());
    if (!entries) return false;
    bool ok = true;
    for (const auto& entry : *entries) ok = remove_below(sub.get(), entry, depth + 1) && ok;
    return (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

}  // namespace

DirectoryFd open_no_follow(std::string_view path) {
    if (path.empty() || unicode_text::has_nul(path)) return DirectoryFd();
    return DirectoryFd(::open(std::string(path).c_str(), kOpenFlags));
}

DirectoryFd open_at(int dir_fd, const std::string& name) {
    if (unicode_text::has_nul(name)) return DirectoryFd();
    return DirectoryFd(::openat(dir_fd, name.c_str(), kOpenFlags));
}

bool same_file(int a, int b) {
    struct stat sa {
    }, sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::optional<std::vector<std::string>> names(int dir_fd) {
    // A duplicate, so the caller's descriptor stays open and its position
    // untouched.
    int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::nullopt;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return std::nullopt;
    }
    ::rewinddir(dir);
    std::vector<std::string> out;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) break;
        std::string name = entry->d_name;
        if (name != "." && name != "..") out.push_back(std::move(name));
    }
    const bool listed = errno == 0;
    ::closedir(dir);
    if (!listed) return std::nullopt;
    return out;
}

bool remove_entry_at(int dir_fd, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        unicode_text::has_nul(name))
        return false;
    return remove_below(dir_fd, name, 0);
}

}  // namespace pv::directory_fd
