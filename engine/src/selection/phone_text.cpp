#include "selection/phone_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace pv::engine {

PhoneText read_phone_text(std::string_view text) {
    PhoneText out;
    out.text.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        const std::size_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const std::int32_t value = c < 0 ? -1 : u_charDigitValue(c);
        if (value >= 0 && value <= 9) {
            const char digit = static_cast<char>('0' + value);
            out.text.push_back(digit);
            ++out.digits;
            continue;
        }
        if (c == '+' || c == 0xFF0B) {
            out.text.push_back('+');
            continue;
        }
        out.text.append(text.substr(start, i - start));
        if (c == '@') out.has_at = true;
    }
    return out;
}

}  // namespace pv::engine
