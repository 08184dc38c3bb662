// A structural check of binary property lists before libplist reads them.
// libplist 2.2 builds dictionaries whose keys are not strings from crafted
// input and then aborts on an assertion when they are read; it also follows
// object references without looking for cycles. Backups come from anywhere,
// so a binary list is only parsed once its offsets, references, key types
// and object graph have been checked here, and the tree it would build is
// within the bounds of plist_limits.h.
#pragma once

#include <string_view>

namespace pv::property_lists {

bool binary_plist_is_well_formed(std::string_view bytes);

}  // namespace pv::property_lists
