// Where the application's files are on this platform: the running
// executable, the bundle's resource directory beside it, the per-user
// app-data directory, and the path facility's join.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pv::desktop {

// The canonical path of the running executable (realpath of /proc/self/exe).
Result<std::string, std::string> executable_path();

// "resources" beside the executable.
Result<std::string, std::string> resource_dir();

// `name` inside the resource directory; the error text names what failed.
// A name that is absolute, holds a NUL, or climbs out with ".." is refused.
Result<std::string, std::string> resolve_resource(std::string_view name);

// $XDG_DATA_HOME when it is absolute, else $HOME/.local/share (when HOME is
// absolute), joined with the identifier; nothing when neither is available.
std::optional<std::string> app_data_dir(std::string_view identifier);

// Joins path segments: an absolute segment starts over, one "/" between
// segments, empty segments skipped. Nothing when a segment holds a NUL.
std::optional<std::string> join_path(const std::vector<std::string>& segments);

bool has_nul(std::string_view text);

}  // namespace pv::desktop
