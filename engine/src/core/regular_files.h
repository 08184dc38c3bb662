// Regular files read, hashed, copied and written whole, never through a
// final symbolic link.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/engine_error.h"

namespace pv::engine {

struct FileDigest {
    std::string sha256;
    std::uint64_t size = 0;
};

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

// Opens a regular file (no link) for reading; the caller owns the descriptor.
EngineResult<int> open_regular_file(const std::filesystem::path& path, ErrorCode failure_code);

// Reads a whole regular file (no link) of at most max_bytes.
EngineResult<std::string> read_small_file(const std::filesystem::path& path,
                                          std::uint64_t max_bytes, ErrorCode failure_code);

// The same by descriptor, for readers that open the file themselves (a
// SourceFolder, below its own descriptor). Each takes the descriptor over.

// Non-blocking so that a FIFO put in a file's place cannot hold the open.
inline constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Keeps a descriptor just opened (or the open's errno) only when it is a
// regular file, and makes it blocking again for reading.
EngineResult<int> regular_file(int fd, int err, const std::string& name, ErrorCode code,
                               const char* link_message);
EngineResult<FileDigest> copy_fd_hashed(int raw_fd, const std::string& name,
                                        const std::filesystem::path& target,
                                        ErrorCode failure_code);
// Copies without reading the bytes through this process, for a private copy
// nothing hashes (a database snapshot): a clone where the file system can
// share the blocks, else a copy inside the kernel, else reads and writes.
// Returns the bytes copied. `progress`, when given, is told how many bytes
// are in the target: 0 once it exists, then after every piece of at most
// kCopyPieceBytes.
using CopyProgress = std::function<void(std::uint64_t copied)>;
inline constexpr std::size_t kCopyPieceBytes = 8 << 20;
EngineResult<std::uint64_t> copy_fd(int raw_fd, const std::string& name,
                                    const std::filesystem::path& target, ErrorCode failure_code,
                                    const CopyProgress* progress = nullptr);
EngineResult<std::string> read_fd(int raw_fd, const std::string& name, std::uint64_t max_bytes,
                                  ErrorCode failure_code);

}  // namespace pv::engine
