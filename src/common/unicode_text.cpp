#include "common/unicode_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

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

bool valid_bytes(const unsigned char* p, const unsigned char* const end) {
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Keiser and Lemire's check ("Validating UTF-8 in less than one instruction
// per byte", 2021), thirty-two bytes at a time: what may be wrong with a
// byte is looked up from the nibbles of the byte before it and its own high
// nibble; what the three tables allow in common must be exactly the third
// and fourth bytes of the sequences the bytes two and three before open.
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0, then 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4, then 90..BF; F5.., then 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED, then A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5.., then 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0, then 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // a continuation, then another
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// By the high nibble of the byte before.
constexpr std::uint8_t kBeforeHigh[16] = {kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTwoConts,
                                          kTwoConts,
                                          kTwoConts,
                                          kTwoConts,
                                          kTooShort | kOverlong2,
                                          kTooShort,
                                          kTooShort | kOverlong3 | kSurrogate,
                                          kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the low nibble of the byte before.
constexpr std::uint8_t kBeforeLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                         kCarry | kOverlong2,
                                         kCarry,
                                         kCarry,
                                         kCarry | kTooLarge,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000};
// By the byte's own high nibble.
constexpr std::uint8_t kOwnHigh[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};

struct WideCheck {
    __m256i error;
    __m256i before;      // the block before
    __m256i incomplete;  // whether it ended inside a sequence
};

__attribute__((target("avx2"))) inline __m256i table_of(const std::uint8_t (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

__attribute__((target("avx2"))) inline __m256i high_nibbles(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

__attribute__((target("avx2"))) inline void check_block(__m256i input, WideCheck& c,
                                                        __m256i before_high, __m256i before_low,
                                                        __m256i own_high) {
    if (_mm256_movemask_epi8(input) == 0) {
        c.error = _mm256_or_si256(c.error, c.incomplete);
    } else {
        // The bytes one, two and three places before each byte.
        const __m256i joined = _mm256_permute2x128_si256(c.before, input, 0x21);
        const __m256i before1 = _mm256_alignr_epi8(input, joined, 15);
        const __m256i before2 = _mm256_alignr_epi8(input, joined, 14);
        const __m256i before3 = _mm256_alignr_epi8(input, joined, 13);
        const __m256i special = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_shuffle_epi8(before_high, high_nibbles(before1)),
                _mm256_shuffle_epi8(before_low, _mm256_and_si256(before1, _mm256_set1_epi8(0x0F)))),
            _mm256_shuffle_epi8(own_high, high_nibbles(input)));
        const __m256i third = _mm256_subs_epu8(before2, _mm256_set1_epi8(0xE0 - 0x80));
        const __m256i fourth = _mm256_subs_epu8(before3, _mm256_set1_epi8(0xF0 - 0x80));
        const __m256i must_continue =
            _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
        c.error = _mm256_or_si256(c.error, _mm256_xor_si256(must_continue, special));
    }
    // A lead among the last three bytes that its sequence does not fit in.
    const __m256i last_allowed = _mm256_setr_epi8(
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        -1, -1, -1, -1, -1, -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    c.incomplete = _mm256_subs_epu8(input, last_allowed);
    c.before = input;
}

__attribute__((target("avx2"))) bool valid_bytes_wide(const unsigned char* p,
                                                      const unsigned char* const end) {
    const __m256i before_high = table_of(kBeforeHigh);
    const __m256i before_low = table_of(kBeforeLow);
    const __m256i own_high = table_of(kOwnHigh);
    WideCheck c{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (; end - p >= 32; p += 32) {
        check_block(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), c, before_high,
                    before_low, own_high);
    }
    // The rest with zeros (ASCII) after it: a sequence the text cuts short
    // is one.
    alignas(32) unsigned char last[32] = {};
    std::memcpy(last, p, static_cast<std::size_t>(end - p));
    check_block(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)), c, before_high,
                before_low, own_high);
    const __m256i error = _mm256_or_si256(c.error, c.incomplete);
    return _mm256_testz_si256(error, error) != 0;
}

bool wide_checks() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

#else

bool valid_bytes_wide(const unsigned char* p, const unsigned char* end) {
    return valid_bytes(p, end);
}

bool wide_checks() {
    return false;
}

#endif

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    // A short text is checked a byte at a time: too short to set up for.
    if (text.size() >= 64 && wide_checks()) return valid_bytes_wide(p, p + text.size());
    return valid_bytes(p, p + text.size());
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
