// A folder read as a whole, such as an iPhone backup, through the
// descriptor taken when it was opened.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "core/engine_error.h"
#include "core/file_kind.h"
#include "core/regular_files.h"

namespace pv::engine {

// A folder read as a whole, such as an iPhone backup. The folder itself is
// what the user chose and may be reached through a link; nothing below it is
// ever followed as one, so no entry it holds can lead outside it. Every read
// starts from the descriptor taken when it was opened.
class SourceFolder {
  public:
    // Fails with FileKind::missing, FileKind::other (not a folder) or
    // FileKind::unreadable.
    static Result<SourceFolder, FileKind> open(const std::filesystem::path& dir);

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
    // The same copy, not hashed (core/regular_files.h, copy_fd): its size.
    EngineResult<std::uint64_t> copy_file(std::string_view relative,
                                          const std::filesystem::path& target,
                                          ErrorCode failure_code,
                                          const CopyProgress* progress = nullptr) const;

  private:
    // The regular file at `relative`, opened beneath the folder; a link on
    // the way or anything but a regular file is refused.
    EngineResult<int> open_regular_beneath(std::string_view relative, ErrorCode failure_code) const;

    SourceFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    UniqueFd fd_;
};

}  // namespace pv::engine
