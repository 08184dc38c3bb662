// Path bytes shown to the interface: valid UTF-8 passes unchanged, each
// invalid sequence becomes U+FFFD (the maximal-subpart rule, so a truncated
// character gives one replacement, a stray byte one each).
#pragma once

#include <string>
#include <string_view>

namespace pv::ios_backups {

std::string lossy_utf8(std::string_view bytes);

}  // namespace pv::ios_backups
