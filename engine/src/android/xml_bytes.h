// The bytes of XML's grammar an SMS backup's readers look for.
#pragma once

#include <cstddef>
#include <string_view>

namespace pv::engine::android {

// XML's white space.
constexpr bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A byte of the ASCII names backups give their elements and attributes.
constexpr bool is_xml_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

// The length of the well-formed UTF-8 sequence of an XML character at p
// (non-ASCII, not U+FFFE or U+FFFF), all of it among the n bytes there; 0
// when it is none or is cut short.
std::size_t xml_character_length(const unsigned char* p, std::size_t n);

// Index of the first byte of text at or after i that needs a look: a
// control, "<", "&", quote (when not 0), or a byte that begins no whole
// UTF-8 character of XML; text.size() when none does.
std::size_t next_special(std::string_view text, std::size_t i, char quote);

}  // namespace pv::engine::android
