// File-system helpers shared by every module, and the headers of the rest
// (entry kinds, regular files, opening beneath a folder, source folders).
// Nothing here follows a final symbolic link: a link never passes where a
// file or directory is expected; inside a SourceFolder no link is followed
// at all.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/engine_error.h"
#include "core/file_kind.h"
#include "core/open_beneath.h"
#include "core/regular_files.h"
#include "core/source_folder.h"

namespace pv::engine {

// The system temporary directory: TMPDIR when set and absolute, else /tmp,
// always canonical.
EngineResult<std::filesystem::path> canonical_temp_dir();

// Removes a file or tree without following links. True when nothing remains.
bool remove_tree(const std::filesystem::path& path) noexcept;

bool has_nul(std::string_view text);

}  // namespace pv::engine
