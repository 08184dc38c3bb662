// The one way bytes from a backup become a libplist tree, for the engine and
// for the host alike. libplist 2.2 recurses once per nesting level, copies a
// shared object each time it is referenced and aborts on some malformed
// binary dictionaries, so a list reaches it only once its form is known and
// its size, depth and node count are within plist_limits.h.
#pragma once

#include <memory>
#include <string_view>

namespace pv::property_lists {

struct TreeFree {
    void operator()(void* node) const;
};
// A libplist plist_t, freed with the list.
using Tree = std::unique_ptr<void, TreeFree>;

// Null when the bytes are not a binary or XML property list within bounds.
Tree parse_bounded(std::string_view bytes);

}  // namespace pv::property_lists
