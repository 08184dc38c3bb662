#include "core/open_beneath.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace pv::engine {

namespace {

// Names joined by '/', none of them empty, "." or "..".
bool plain_relative(std::string_view relative) {
    if (relative.empty() || relative.size() >= PATH_MAX || relative.find('\0') != relative.npos) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = relative.find('/', start);
        std::string_view name =
            relative.substr(start, slash == relative.npos ? relative.npos : slash - start);
        if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return false;
        if (slash == relative.npos) return true;
        start = slash + 1;
    }
}

// Copies a checked name into a NUL-terminated buffer of PATH_MAX bytes.
void terminated(std::string_view text, char* out) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

}  // namespace

int stat_beneath(int dir_fd, std::string_view relative, struct stat& st) {
    if (!plain_relative(relative)) return EINVAL;
    std::size_t slash = relative.rfind('/');
    int parent = dir_fd;
    if (slash != relative.npos) {
        parent = open_beneath(dir_fd, relative.substr(0, slash), O_RDONLY | O_DIRECTORY);
        if (parent < 0) return errno;
    }
    char name[PATH_MAX];
    terminated(relative.substr(slash == relative.npos ? 0 : slash + 1), name);
    int err = ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (parent != dir_fd) ::close(parent);
    return err;
}

int open_beneath_by_walk(int dir_fd, std::string_view relative, int flags) noexcept {
    if (!plain_relative(relative)) {
        errno = EINVAL;
        return -1;
    }
    int current = dir_fd;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = relative.find('/', start);
        bool last = slash == relative.npos;
        char name[PATH_MAX];
        terminated(relative.substr(start, last ? relative.npos : slash - start), name);
        int next = ::openat(current, name,
                            last ? flags | O_NOFOLLOW | O_CLOEXEC
                                 : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        if (next < 0 && err == ENOTDIR) {
            // Linux answers O_DIRECTORY | O_NOFOLLOW on a link with ENOTDIR.
            struct stat st {};
            if (::fstatat(current, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                err = ELOOP;
            }
        }
        if (current != dir_fd) ::close(current);
        if (next < 0) {
            errno = err;
            return -1;
        }
        if (last) return next;
        current = next;
        start = slash + 1;
    }
}

int open_beneath(int dir_fd, std::string_view relative, int flags) noexcept {
    if (!plain_relative(relative)) {
        errno = EINVAL;
        return -1;
    }
#ifdef __linux__
    // Kernels before 5.6 lack openat2, and some sandboxes filter it out
    // (ENOSYS, or EPERM from a seccomp profile): those take the walk.
    static std::atomic<bool> unavailable{false};
    if (!unavailable.load(std::memory_order_relaxed)) {
        char path[PATH_MAX];
        terminated(relative, path);
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        long fd = ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == ENOSYS) unavailable.store(true, std::memory_order_relaxed);
        // ENOTDIR does not tell a link from a file on the way; the walk does.
        if (errno != ENOSYS && errno != EPERM && errno != ENOTDIR) return -1;
    }
#endif
    return open_beneath_by_walk(dir_fd, relative, flags);
}

}  // namespace pv::engine
