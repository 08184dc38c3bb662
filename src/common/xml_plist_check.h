// A scan of an XML property list's nesting before libplist reads it.
// libplist frees a tree by recursion, one frame per level, and builds one
// node per element: a list nested a million deep overflows the stack, and a
// list of millions of elements takes gigabytes. The scan follows the same
// lexical rules as libplist 2.2's reader (comments, CDATA, processing
// instructions, a DOCTYPE, the text of leaf elements) and refuses whatever
// another reader might split into elements differently, so it never counts
// fewer levels or nodes than libplist builds.
#pragma once

#include <string_view>

namespace pv::property_lists {

// True when the text is one property list value (optionally inside <plist>)
// within the depth and node bounds of plist_limits.h. What follows the value
// is not looked at; libplist does not read it either.
bool xml_plist_within_bounds(std::string_view xml);

}  // namespace pv::property_lists
