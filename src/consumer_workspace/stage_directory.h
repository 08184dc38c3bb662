// A private stage opened without following links, so that its contents are
// checked and removed through the directory that was validated, not through
// a path that could be swapped in between.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "consumer_workspace/workspace_code.h"

namespace pv::stage_directory {

// The contents rule, on the directory at `path` (opened O_NOFOLLOW).
Status<WorkspaceCode> check_contents(std::string_view path);

// Checks the contents rule and removes exactly the two levels it allows,
// then the stage itself. `root` is the canonical stage path.
Status<WorkspaceCode> check_and_remove(std::string_view root);

// The 32 lower-case hexadecimal digits of a new random version-4 UUID.
std::string new_session_id();

}  // namespace pv::stage_directory
