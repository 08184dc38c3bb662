// How large a property list from a backup may be before libplist reads it.
// libplist 2.2 recurses once per nesting level when it reads a binary list,
// writes XML and frees a tree, and it copies a shared object each time it is
// referenced: a few hundred crafted bytes overflow the stack or expand to a
// billion nodes. Real lists sit far inside these bounds: Manifest.plist and
// Info.plist nest under 10 levels and hold a few thousand nodes (one small
// dictionary per installed app), message_summary_info a handful of each.
#pragma once

#include <cstdint>

namespace pv::property_lists {

// The largest list read at all, in either form.
inline constexpr std::uint64_t kMaxPlistBytes = 64u << 20;

// Nodes on the longest path from the top object to a leaf, both counted (a
// dictionary holding a string is 2 deep). Over ten times the deepest real
// list, and a few hundred recursive frames in libplist: far inside any
// thread's stack, sanitizers included.
inline constexpr std::uint64_t kMaxPlistDepth = 128;

// Nodes of the tree libplist builds, dictionary keys included and a shared
// object counted each time it is referenced. Some fifty times the largest
// real list; a list of that many nodes at the deepest level allowed takes
// libplist about a second and under a hundred megabytes to read.
inline constexpr std::uint64_t kMaxPlistNodes = 1u << 18;

// Bytes of strings, data and numbers in that tree, shared objects counted
// each time: no more than an unshared list of the largest size read.
inline constexpr std::uint64_t kMaxPlistContentBytes = kMaxPlistBytes;

}  // namespace pv::property_lists
