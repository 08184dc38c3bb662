#include "android/xml_bytes.h"

#include <cstdint>
#include <cstring>

namespace pv::engine::android {

std::size_t xml_character_length(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    const auto tail = [&](std::size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!tail(1) || !tail(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (c == 0xED && p[1] > 0x9F) return 0;  // a surrogate
        if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (c == 0xF4 && p[1] > 0x8F) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

// Most of a backup is base64 and text without any of the bytes looked for,
// looked at sixteen bytes a time.
std::size_t next_special(std::string_view text, std::size_t i, char quote) {
    using Bytes = signed char __attribute__((vector_size(16)));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const auto q = static_cast<unsigned char>(quote ? quote : '<');
    for (;;) {
        while (i + 16 <= n) {
            Bytes x;
            std::memcpy(&x, p + i, 16);
            // As signed bytes, everything from 0x80 up is below 0x20 too.
            const Bytes hit =
                (x < 0x20) | (x == '<') | (x == '&') | (x == static_cast<signed char>(q));
            std::uint64_t halves[2];
            std::memcpy(halves, &hit, 16);
            if (halves[0] | halves[1]) break;
            i += 16;
        }
        if (i >= n) return n;
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const std::size_t length = xml_character_length(p + i, n - i);
            if (length == 0) return i;
            i += length;
            continue;
        }
        if (c < 0x20 || c == '<' || c == '&' || c == q) return i;
        ++i;
    }
}

}  // namespace pv::engine::android
