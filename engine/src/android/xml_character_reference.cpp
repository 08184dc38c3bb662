#include "android/xml_character_reference.h"

#include <algorithm>
#include <utility>

#include "android/xml_bytes.h"

namespace pv::engine::android {
namespace {

int digit(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

XmlReference read_xml_reference(std::string_view text, std::size_t at, bool final) {
    using Kind = XmlReference::Kind;
    const std::size_t n = text.size();
    const Kind cut = final ? Kind::none : Kind::incomplete;
    if (at >= n) return {cut};
    if (text[at] != '&') return {};
    std::size_t j = at + 1;
    if (j >= n) return {cut};
    if (text[j] == '#') {
        ++j;
        XmlReference r;
        bool hex = false;
        if (j < n && (text[j] == 'x' || text[j] == 'X')) {
            hex = true;
            r.upper_x = text[j] == 'X';
            ++j;
        }
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (j < n && j - at < kMaxReferenceLength) {
            const int d = digit(text[j], hex);
            if (d < 0) break;
            // 0x110000 stands for every value that names no character.
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
            ++digits;
            ++j;
        }
        if (j - at >= kMaxReferenceLength) return {};
        if (j >= n) return {cut};
        if (text[j] != ';' || digits == 0) return {};
        r.kind = Kind::numeric;
        r.length = j + 1 - at;
        r.value = value;
        return r;
    }
    while (j < n && j - at < kMaxReferenceLength && is_xml_name_byte(text[j])) ++j;
    if (j - at >= kMaxReferenceLength) return {};
    if (j >= n) return {cut};
    if (text[j] != ';') return {};
    const std::string_view name = text.substr(at + 1, j - at - 1);
    constexpr std::pair<std::string_view, std::string_view> kPredefined[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto& [entity, means] : kPredefined) {
        if (name == entity) return {Kind::predefined, j + 1 - at, 0, false, means};
    }
    return {};
}

}  // namespace pv::engine::android
