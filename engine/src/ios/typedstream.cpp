#include "ios/typedstream.h"

#include <cstdint>

#include "core/utf8.h"

namespace pv::engine::ios {

namespace {

constexpr std::string_view kHeader("\x04\x0bstreamtyped\x81\xe8\x03", 16);
constexpr std::string_view kStringClass("NSString", 8);
// The start of the string's value: a type marker, a count of one and '+'
// (an unsigned-char array holding UTF-8).
constexpr std::string_view kStringMarker("\x84\x01\x2b", 3);

std::size_t lead_length(unsigned char c) {
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

// The longest run of whole UTF-8 characters from the start; the typedstream
// end-of-object tag (0x86) can never start one.
std::string_view valid_prefix(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t n = lead_length(static_cast<unsigned char>(bytes[i]));
        if (n == 0 || i + n > bytes.size()) break;
        if (!is_valid_utf8(bytes.substr(i, n))) break;
        i += n;
    }
    return bytes.substr(0, i);
}

}  // namespace

std::optional<TypedstreamText> typedstream_text(std::string_view blob) {
    if (blob.substr(0, kHeader.size()) != kHeader) return std::nullopt;
    std::size_t cls = blob.find(kStringClass, kHeader.size());
    if (cls == std::string_view::npos) return std::nullopt;
    std::size_t marker = blob.find(kStringMarker, cls + kStringClass.size());
    if (marker == std::string_view::npos) return std::nullopt;
    std::size_t pos = marker + kStringMarker.size();
    if (pos >= blob.size()) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(blob[i]); };
    std::uint64_t length = 0;
    std::uint8_t tag = byte(pos++);
    if (tag < 0x80) {
        length = tag;
    } else if (tag == 0x81) {
        if (pos + 2 > blob.size()) return std::nullopt;
        length = byte(pos) | (static_cast<std::uint64_t>(byte(pos + 1)) << 8);
        pos += 2;
    } else if (tag == 0x82) {
        if (pos + 4 > blob.size()) return std::nullopt;
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | byte(pos + static_cast<std::size_t>(i));
        pos += 4;
    } else {
        return std::nullopt;
    }
    std::string_view rest = blob.substr(pos);
    TypedstreamText out;
    if (length <= rest.size()) {
        out.text = to_valid_utf8(rest.substr(0, static_cast<std::size_t>(length)));
        return out;
    }
    out.text = std::string(valid_prefix(rest));
    out.recovered = true;
    return out;
}

}  // namespace pv::engine::ios
