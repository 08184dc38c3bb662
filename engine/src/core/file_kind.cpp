#include "core/file_kind.h"

#include <sys/stat.h>

#include <cerrno>

namespace pv::engine {

FileKind entry_kind(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? FileKind::missing : FileKind::unreadable;
    }
    if (S_ISLNK(st.st_mode)) return FileKind::symlink;
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    return FileKind::other;
}

}  // namespace pv::engine
