// File-system helpers shared by every module. Nothing here follows a final
// symbolic link: a link never passes where a file or directory is expected.
#pragma once

#include <cstdint>
#include <filesystem>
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
EngineResult<FileDigest> hash_file(const std::filesystem::path& path, const char* failure_code);

// Copies a regular file (a link is refused) into a new file, hashing what was
// read. The target must not exist. On failure nothing is left at the target.
EngineResult<FileDigest> copy_file_hashed(const std::filesystem::path& source,
                                          const std::filesystem::path& target,
                                          const char* failure_code);

// Writes a new file (it must not exist) with the given bytes.
EngineStatus write_new_file(const std::filesystem::path& path, std::string_view bytes,
                            const char* failure_code);

// Reads a whole regular file (no link) of at most max_bytes.
EngineResult<std::string> read_small_file(const std::filesystem::path& path,
                                          std::uint64_t max_bytes, const char* failure_code);

// Removes a file or tree without following links. True when nothing remains.
bool remove_tree(const std::filesystem::path& path) noexcept;

bool has_nul(std::string_view text);

}  // namespace pv::engine
