// Text tests that must agree byte for byte wherever the host checks a text
// from the interface or the engine.
#pragma once

#include <string>
#include <string_view>

namespace pv::unicode_text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The text with every ill-formed part replaced by U+FFFD, one for each
// maximal subpart (Unicode's recommended practice, chapter 3, "U+FFFD
// Substitution of Maximal Subparts"): a character cut short gives one, a
// byte that can start or continue nothing gives one of its own, and valid
// text passes unchanged.
std::string repaired_utf8(std::string_view text);

// Empty, or only characters of the Unicode White_Space set. A byte sequence
// that is not valid UTF-8 is not white space. The text is never trimmed.
bool is_blank(std::string_view text);

// Holds a byte 0x00 anywhere.
bool has_nul(std::string_view text);

// The text with ASCII-and-Unicode White_Space trimmed at both ends (for the
// few rules that compare a trimmed text; the original is always passed on).
std::string_view trim_whitespace(std::string_view text);

}  // namespace pv::unicode_text
