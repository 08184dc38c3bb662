#include "core/source_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/unicode_text.h"
#include "core/open_beneath.h"

namespace pv::engine {

namespace fs = std::filesystem;

namespace {

std::string last_name(std::string_view relative) {
    std::size_t slash = relative.rfind('/');
    return std::string(slash == relative.npos ? relative : relative.substr(slash + 1));
}

}  // namespace

Result<SourceFolder, FileKind> SourceFolder::open(const fs::path& dir) {
    if (unicode_text::has_nul(dir.native())) return fail(FileKind::missing);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) return SourceFolder(dir, fd);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return fail((errno == ENOENT || errno == ENOTDIR) ? FileKind::missing
                                                          : FileKind::unreadable);
    }
    return fail(S_ISDIR(st.st_mode) ? FileKind::unreadable : FileKind::other);
}

FileKind SourceFolder::kind(std::string_view relative) const {
    struct stat st {};
    int err = stat_beneath(fd_.get(), relative, st);
    if (err == ELOOP) return FileKind::symlink;
    if (err == ENOENT || err == ENOTDIR) return FileKind::missing;
    if (err != 0) return FileKind::unreadable;
    if (S_ISLNK(st.st_mode)) return FileKind::symlink;
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    return FileKind::other;
}

std::optional<struct stat> SourceFolder::status(std::string_view relative) const {
    struct stat st {};
    if (stat_beneath(fd_.get(), relative, st) != 0) return std::nullopt;
    return st;
}

EngineResult<int> SourceFolder::open_regular_beneath(std::string_view relative,
                                                     ErrorCode failure_code) const {
    int fd = open_beneath(fd_.get(), relative, kReadFlags);
    int err = errno;
    return regular_file(fd, err, last_name(relative), failure_code,
                        "A source file is a symbolic link or lies behind one: ");
}

EngineResult<std::string> SourceFolder::read_small_file(std::string_view relative,
                                                        std::uint64_t max_bytes,
                                                        ErrorCode failure_code) const {
    auto opened = open_regular_beneath(relative, failure_code);
    if (!opened) return fail(std::move(opened).error());
    return read_fd(*opened, last_name(relative), max_bytes, failure_code);
}

EngineResult<FileDigest> SourceFolder::copy_file_hashed(std::string_view relative,
                                                        const fs::path& target,
                                                        ErrorCode failure_code) const {
    auto opened = open_regular_beneath(relative, failure_code);
    if (!opened) return fail(std::move(opened).error());
    return copy_fd_hashed(*opened, last_name(relative), target, failure_code);
}

EngineResult<std::uint64_t> SourceFolder::copy_file(std::string_view relative,
                                                    const fs::path& target, ErrorCode failure_code,
                                                    const CopyProgress* progress) const {
    auto opened = open_regular_beneath(relative, failure_code);
    if (!opened) return fail(std::move(opened).error());
    return copy_fd(*opened, last_name(relative), target, failure_code, progress);
}

}  // namespace pv::engine
