// UTF-8 checks. Source databases hold text in any state; everything the engine
// writes is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pv::engine {

bool is_valid_utf8(std::string_view text);
// Ill-formed sequences become U+FFFD, one for each maximal subpart
// (common/unicode_text.h, shared with the host).
std::string to_valid_utf8(std::string_view text);
// Appends the UTF-8 form of a Unicode scalar value (not a surrogate, at most
// U+10FFFF).
void append_utf8(std::string& out, char32_t c);
// Cuts at most max_bytes without splitting a character.
std::string truncate_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace pv::engine
