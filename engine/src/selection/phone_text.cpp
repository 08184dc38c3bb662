#include "selection/phone_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace pv::engine {

namespace {

// libphonenumber's punctuation (kValidPunctuation) that does nothing but
// separate digits: it is stripped wherever it stands, and no pattern of the
// parser (extension labels, a second number after "/ x", RFC 3966's ";")
// gives it a meaning. "x", the tildes and the slashes are left out on
// purpose, and so is every form this list does not need.
bool is_plain_punctuation(UChar32 c) {
    switch (c) {
        case ' ':
        case '-':
        case '.':
        case '(':
        case ')':
        case '[':
        case ']':
        case 0x00A0:  // no-break space
        case 0x00AD:  // soft hyphen
        case 0x200B:  // zero width space
        case 0x2060:  // word joiner
        case 0x2212:  // minus sign
        case 0x3000:  // ideographic space
        case 0xFF08:  // full-width parentheses
        case 0xFF09:
        case 0xFF0D:  // full-width hyphen-minus
        case 0xFF0E:  // full-width full stop
        case 0xFF3B:  // full-width square brackets
        case 0xFF3D:
            return true;
        default:
            return c >= 0x2010 && c <= 0x2015;  // hyphens and dashes
    }
}

}  // namespace

PhoneText read_phone_text(std::string_view text) {
    PhoneText out;
    out.text.reserve(text.size());
    std::string plain;
    bool is_plain = true;
    bool plus_seen = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        const std::size_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        ++out.characters;
        const std::int32_t value = c < 0 ? -1 : u_charDigitValue(c);
        if (value >= 0 && value <= 9) {
            const char digit = static_cast<char>('0' + value);
            out.text.push_back(digit);
            plain.push_back(digit);
            ++out.digits;
            continue;
        }
        if (c == '+' || c == 0xFF0B) {
            out.text.push_back('+');
            // libphonenumber takes a plus sign only before the digits.
            if (plus_seen || out.digits > 0) is_plain = false;
            plus_seen = true;
            plain.push_back('+');
            continue;
        }
        out.text.append(text.substr(start, i - start));
        if (c == '@') out.has_at = true;
        if (c < 0 || !is_plain_punctuation(c)) is_plain = false;
    }
    if (is_plain) out.plain = std::move(plain);
    return out;
}

char keypad_digit(char c) {
    static constexpr char kKeys[] = "22233344455566677778889999";
    if (c >= 'a' && c <= 'z') return kKeys[c - 'a'];
    if (c >= 'A' && c <= 'Z') return kKeys[c - 'A'];
    return 0;
}

}  // namespace pv::engine
