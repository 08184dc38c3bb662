// The owner part of the output names, the same in the host's names and the
// engine's suggested copy name.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// ASCII letters and digits of the name, runs of anything else between two of
// them written as one "_", at most 80 bytes, "contact_unknown" when nothing
// is left.
std::string owner_slug(std::string_view name);

}  // namespace pv
