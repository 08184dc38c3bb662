#include "common/unicode_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace pv::unicode_text {

namespace {

// Decodes one character at `i`; advances `i`. None for an ill-formed one.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + len > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += len;
    return cp;
}

// The allowed range of the second byte after a lead byte, and the length of
// the whole sequence; length 0 for a byte that cannot lead (Unicode's table
// of well-formed UTF-8 byte sequences).
struct Lead {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

constexpr Lead lead_from(unsigned b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Looked up rather than worked out: asked for every character beyond ASCII.
constexpr std::array<Lead, 256> kLeads = [] {
    std::array<Lead, 256> leads{};
    for (unsigned b = 0; b < 256; ++b) leads[b] = lead_from(b);
    return leads;
}();

inline Lead lead_of(unsigned char b) {
    return kLeads[b];
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Runs of ASCII, most of nearly every text, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            p += 8;
        }
        if (p >= end) break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        // Two bytes (Latin, Greek, Cyrillic, Hebrew, Arabic): no range but
        // the lead's to check.
        if (*p >= 0xC2 && *p <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
            p += 2;
            continue;
        }
        const Lead lead = lead_of(*p);
        if (lead.length == 0 || static_cast<std::size_t>(end - p) < lead.length) return false;
        if (p[1] < lead.second_low || p[1] > lead.second_high) return false;
        for (std::size_t k = 2; k < lead.length; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
        }
        p += lead.length;
    }
    return true;
}

std::string repaired_utf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    // Valid runs are copied whole; almost every text is one run.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = lead_of(b0);
        std::size_t matched = 1;
        while (matched < lead.length && i + matched < text.size()) {
            const auto b = static_cast<unsigned char>(text[i + matched]);
            const unsigned char low = matched == 1 ? lead.second_low : 0x80;
            const unsigned char high = matched == 1 ? lead.second_high : 0xBF;
            if (b < low || b > high) break;
            ++matched;
        }
        if (matched != lead.length) {
            out.append(text.substr(run, i - run));
            out.append(kReplacement);
            run = i + matched;
        }
        i += matched;
    }
    out.append(text.substr(run));
    return out;
}

bool is_blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = decode(text, i);
        if (!c || !is_white_space(*c)) return false;
    }
    return true;
}

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

std::string_view trim_whitespace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        auto c = decode(text, next);
        if (!c || !is_white_space(*c)) break;
        start = next;
    }
    std::size_t end = start;
    std::size_t keep = start;
    while (end < text.size()) {
        std::size_t next = end;
        auto c = decode(text, next);
        if (!c) {
            next = end + 1;
            keep = next;
        } else if (!is_white_space(*c)) {
            keep = next;
        }
        end = next;
    }
    return text.substr(start, keep - start);
}

}  // namespace pv::unicode_text
