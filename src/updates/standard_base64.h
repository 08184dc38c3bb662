// Standard Base64 (RFC 4648 section 4) with canonical padding: padding where
// the length needs it, no line breaks or blanks, and the unused low bits of
// the last character zero. Anything else does not decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv::updates {

std::optional<std::string> decode_standard_base64(std::string_view text);
std::string encode_standard_base64(std::string_view bytes);

}  // namespace pv::updates
