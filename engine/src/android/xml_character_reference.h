// The character and entity references of XML text, as an SMS backup's
// bytes are read on their way into libxml2 (see XmlInputFilter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pv::engine::android {

// Longest reference (from "&" to before ";") worth waiting for; a longer one
// is no reference, whatever the chunks, so the output never depends on where
// the input was cut.
constexpr std::size_t kMaxReferenceLength = 32;

struct XmlReference {
    enum class Kind { incomplete, none, numeric, predefined };
    Kind kind = Kind::none;
    std::size_t length = 0;
    std::uint32_t value = 0;   // numeric: 0x110000 for every value that names no character
    bool upper_x = false;      // "&#X41;"
    std::string_view means{};  // predefined: the character it stands for ("&" for "&amp;")
};

// The reference at text[at], which begins with "&" when it is one:
// incomplete when the text ends inside what could still be one (never when
// final: no more text follows).
XmlReference read_xml_reference(std::string_view text, std::size_t at, bool final);

}  // namespace pv::engine::android
