// Opening and looking at entries below a directory descriptor without
// following a symbolic link at any component.
#pragma once

#include <sys/stat.h>

#include <string_view>

namespace pv::engine {

// Opens `relative` (names joined by '/', none empty, "." or "..") below the
// directory `dir_fd` without following a link at any component: openat2 with
// RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH where the kernel offers it, else
// open_beneath_by_walk. -1 with errno on failure: ELOOP when a component is a
// link, EINVAL for a name that could leave the directory.
int open_beneath(int dir_fd, std::string_view relative, int flags) noexcept;
// The same by opening one folder at a time with O_NOFOLLOW.
int open_beneath_by_walk(int dir_fd, std::string_view relative, int flags) noexcept;

// The entry's own status below dir_fd, no link followed on the way; 0 or the
// errno of the failure.
int stat_beneath(int dir_fd, std::string_view relative, struct stat& st);

}  // namespace pv::engine
