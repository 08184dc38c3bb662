// Path rules shared by every command: they must agree byte for byte, so they
// live here once. std::filesystem is avoided on purpose: its temp directory
// also reads TMP/TEMP/TEMPDIR, and its paths keep trailing empty and "."
// elements that the component-wise rules below drop.
//
// A path holding a NUL byte never reaches a system call: every function
// that touches the file system fails (EINVAL) for one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pv::paths {

// Begins with "/".
bool is_absolute(std::string_view path);

// `left` + "/" + `right`, no "/" added when `left` already ends with one;
// nothing else is normalised.
std::string join(std::string_view left, std::string_view right);

// The components of a path: "/" for the root, then every part between
// slashes, empty parts and "." dropped (a leading "." of a relative path is
// kept), ".." kept as written. "/tmp//a/./b/" gives "/", "tmp", "a", "b".
std::vector<std::string_view> components(std::string_view path);

// Component-wise equality: a doubled or trailing "/" or a "." makes no
// difference; no link is resolved and ".." is not collapsed.
bool same_path(std::string_view a, std::string_view b);

// The components written back with single slashes: equal for exactly the
// paths that `same_path` calls equal (used as a key in sets of paths).
std::string normal_form(std::string_view path);

// The final component when it is an ordinary name; none for the root, an
// empty path, or a path ending in "..".
std::optional<std::string> final_name(std::string_view path);

// The path without its final component ("/" for "/x", "" for a bare "x");
// none for the root and the empty path.
std::optional<std::string> parent(std::string_view path);

// realpath(3): every link, "." and ".." resolved; the path must exist.
// Failure gives the errno.
Result<std::string, int> canonical(std::string_view path);

// The system temporary directory as the platform reports it: TMPDIR when it
// is set and not empty, else "/tmp". Not yet canonical.
std::string system_temp_dir();

// The canonical form of system_temp_dir(), which must be a directory.
Result<std::string, int> canonical_system_temp_dir();

enum class EntryKind { Missing, Directory, RegularFile, Symlink, Other };

// lstat of the path's last name, trailing "/" and "." dropped first (so
// "link/." is the link itself, not the folder behind it): the entry itself,
// a link reported as Symlink. Only ENOENT counts as Missing; other failures
// give the errno.
Result<EntryKind, int> inspect_no_follow(std::string_view path);
// stat: following links; a dangling link is Missing.
Result<EntryKind, int> inspect_follow(std::string_view path);

}  // namespace pv::paths
