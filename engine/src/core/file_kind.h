// What a path names, looked at without following a final link.
#pragma once

#include <filesystem>

namespace pv::engine {

enum class FileKind { missing, regular, directory, symlink, other, unreadable };

// The kind of the entry itself (lstat).
FileKind entry_kind(const std::filesystem::path& path);

}  // namespace pv::engine
