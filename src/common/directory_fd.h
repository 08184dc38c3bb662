// Directories held open by descriptor, so that what is examined, listed and
// removed is the directory that was opened, not whatever a path names a
// moment later. Nothing here follows a link: a link is never opened as a
// directory, and removing a link removes the link.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace pv::directory_fd {

using DirectoryFd = UniqueFd;

// The directory at `path` (its last name must not be a link); invalid when
// it cannot be opened or the path holds a NUL.
DirectoryFd open_no_follow(std::string_view path);

// The directory `name` inside dir_fd, not through a link.
DirectoryFd open_at(int dir_fd, const std::string& name);

// Whether two open descriptors are the same file.
bool same_file(int a, int b);

// The names in a directory, "." and ".." left out; none when it cannot be
// listed.
std::optional<std::vector<std::string>> names(int dir_fd);

// Removes dir_fd/name: a file or link, or a directory with everything below
// it. True when nothing of it remains (also when it was not there).
bool remove_entry_at(int dir_fd, const std::string& name);

}  // namespace pv::directory_fd
