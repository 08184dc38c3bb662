// Opening a delivered file in the application the desktop associates with it.
#pragma once

#include <optional>
#include <string>

#include "common/command_outcome.h"

namespace pv::consumer_commands {

// Nothing on success, else the sentence for the interface: "File not found: "
// + path, or "Could not open file: " + the reason or the path. The launch
// returns once the viewer has been started; it never waits for the viewer to
// close.
std::optional<std::string> open_path_with_default_app(const std::string& path);

// The body of open_file_with_default_app.
CommandOutcome open_file_with_default_app(const std::string& path);

}  // namespace pv::consumer_commands
