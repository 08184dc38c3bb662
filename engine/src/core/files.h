// File-system helpers shared by every module. Nothing here follows a final
// symbolic link: a link never passes where a file or directory is expected;
// inside a SourceFolder no link is followed at all.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine_error.h"

namespace pv::engine {

enum class FileKind { missing, regular, directory, symlink, other, unreadable };

// The kind of the entry itself (lstat).
FileKind entry_kind(const std::filesystem::path& path);

struct FileDigest {
    std::string sha256;
    std::uint64_t size = 0;
};

// The system temporary directory: TMPDIR when set and absolute, else /tmp,
// always canonical.
EngineResult<std::filesystem::path> canonical_temp_dir();

// Reads and hashes a regular file, refusing links.
EngineResult<FileDigest> hash_file(const std::filesystem::path& path, ErrorCode failure_code);

// Copies a regular file (a link is refused) into a new file, hashing what was
// read. The target must not exist. On failure nothing is left at the target.
EngineResult<FileDigest> copy_file_hashed(const std::filesystem::path& source,
                                          const std::filesystem::path& target,
                                          ErrorCode failure_code);

// Writes a new file (it must not exist) with the given bytes.
EngineStatus write_new_file(const std::filesystem::path& path, std::string_view bytes,
                            ErrorCode failure_code);

// Reads a whole regular file (no link) of at most max_bytes.
EngineResult<std::string> read_small_file(const std::filesystem::path& path,
                                          std::uint64_t max_bytes, ErrorCode failure_code);

// Opens `relative` (names joined by '/', none empty, "." or "..") below the
// directory `dir_fd` without following a link at any component: openat2 with
// RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH where the kernel offers it, else
// open_beneath_by_walk. -1 with errno on failure: ELOOP when a component is a
// link, EINVAL for a name that could leave the directory.
int open_beneath(int dir_fd, std::string_view relative, int flags) noexcept;
// The same by opening one folder at a time with O_NOFOLLOW.
int open_beneath_by_walk(int dir_fd, std::string_view relative, int flags) noexcept;

// A folder read as a whole, such as an iPhone backup. The folder itself is
// what the user chose and may be reached through a link; nothing below it is
// ever followed as one, so no entry it holds can lead outside it. Every read
// starts from the descriptor taken when it was opened.
class SourceFolder {
  public:
    // Fails with FileKind::missing, FileKind::other (not a folder) or
    // FileKind::unreadable.
    static Result<SourceFolder, FileKind> open(const std::filesystem::path& dir);
    ~SourceFolder();
    SourceFolder(SourceFolder&& other) noexcept;
    SourceFolder& operator=(SourceFolder&& other) noexcept;
    SourceFolder(const SourceFolder&) = delete;
    SourceFolder& operator=(const SourceFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The entry itself; symlink when it, or a folder on the way to it, is one.
    FileKind kind(std::string_view relative) const;
    // The entry's own status, to tell later whether it changed.
    std::optional<struct stat> status(std::string_view relative) const;

    EngineResult<std::string> read_small_file(std::string_view relative, std::uint64_t max_bytes,
                                              ErrorCode failure_code) const;
    EngineResult<FileDigest> copy_file_hashed(std::string_view relative,
                                              const std::filesystem::path& target,
                                              ErrorCode failure_code) const;

  private:
    SourceFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

// Removes a file or tree without following links. True when nothing remains.
bool remove_tree(const std::filesystem::path& path) noexcept;

bool has_nul(std::string_view text);

}  // namespace pv::engine
