#include "android/export_text.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/fresh_memory.h"
#include "core/utf8.h"

namespace pv::engine::android {
namespace {

constexpr std::array<std::string_view, 6> kSpaces = {
    " ", "\t", "\xC2\xA0", "\xE2\x80\x87", "\xE2\x80\x89", "\xE2\x80\xAF"};

// The code point at the front of text and its length; length 0 at the end
// or on a broken sequence.
char32_t front_code_point(std::string_view text, std::size_t& length) {
    length = 0;
    if (text.empty()) return 0;
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, static_cast<int32_t>(std::min<std::size_t>(text.size(), 4)), c);
    if (c < 0) return 0;
    length = static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

// Length of the direction mark ending text, 0 when there is none.
std::size_t trailing_mark_length(std::string_view text) {
    for (std::size_t length = 2; length <= 3 && length <= text.size(); ++length) {
        std::size_t got = 0;
        const char32_t c = front_code_point(text.substr(text.size() - length), got);
        if (got == length && is_direction_mark(c)) return length;
    }
    return 0;
}

std::string from_utf16(std::string_view raw, bool big_endian) {
    std::u16string units(raw.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto a = static_cast<unsigned char>(raw[2 * i]);
        const auto b = static_cast<unsigned char>(raw[2 * i + 1]);
        units[i] = static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    }
    std::string out;
    // Unpaired surrogates become U+FFFD.
    icu::UnicodeString(false, units.data(), static_cast<int32_t>(units.size())).toUTF8String(out);
    return out;
}

// UTF-16 without a byte-order mark: ASCII dates and digits leave a zero in
// every second byte, which UTF-8 text never holds.
int utf16_without_mark(std::string_view raw) {
    const std::size_t probe = std::min<std::size_t>(raw.size() & ~std::size_t{1}, 256);
    if (probe < 8) return 0;
    std::size_t even_zero = 0;
    std::size_t odd_zero = 0;
    for (std::size_t i = 0; i < probe; ++i) {
        if (raw[i] != '\0') continue;
        ++((i % 2 == 0) ? even_zero : odd_zero);
    }
    const std::size_t half = probe / 2;
    if (odd_zero * 10 >= half * 6 && even_zero * 10 <= half) return 1;  // little endian
    if (even_zero * 10 >= half * 6 && odd_zero * 10 <= half) return 2;  // big endian
    return 0;
}

// Quotes and apostrophes of every kind, as one character each.
char quote_class(char32_t c) {
    switch (c) {
        case U'"':
        case U'\u201C':
        case U'\u201D':
        case U'\u201E':
        case U'\u201F':
        case U'\u00AB':
        case U'\u00BB':
        case U'\u300C':
        case U'\u300D':
        case U'\u300E':
        case U'\u300F':
        case U'\uFF02':
        case U'\u2039':
        case U'\u203A':
            return '"';
        case U'\'':
        case U'\u2018':
        case U'\u2019':
        case U'\u201A':
        case U'\u201B':
        case U'\u02BC':
            return '\'';
        default:
            return 0;
    }
}

bool is_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\u00A0' || c == U'\u2007' || c == U'\u2009' ||
           c == U'\u202F' || c == U'\u3000';
}

}  // namespace

namespace {

// to_nfc() of a text known to be valid UTF-8 or not.
std::string nfc_of(std::string text, bool valid) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    // Valid UTF-8 (all that decode_chat_text gives) is checked where it is,
    // without a copy in UTF-16: nearly every text is in normal form already.
    if (valid) {
        if (normalizer->isNormalizedUTF8(text, status) && U_SUCCESS(status)) return text;
        status = U_ZERO_ERROR;
        std::string out;
        icu::StringByteSink<std::string> sink(&out);
        normalizer->normalizeUTF8(0, text, sink, nullptr, status);
        return U_SUCCESS(status) ? out : text;
    }
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    if (normalizer->isNormalized(unicode, status) && U_SUCCESS(status)) return text;
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = normalizer->normalize(unicode, status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// Whether normal form C leaves a character where it stands whatever is
// around it: its quick check says yes and it combines with nothing before
// it (canonical combining class 0). A text of such characters and ASCII is
// in normal form C already (Unicode's quick check, UAX #15). Known for the
// first two planes, where nearly every chat's letters and emoji are, a
// block of 64 looked up from ICU when first asked for.
class StableCharacters {
  public:
    static constexpr char32_t kEnd = 0x20000;

    bool has(char32_t c) {
        if (c >= kEnd) return false;
        const std::size_t block = c / 64;
        std::uint64_t word = 0;
        if ((known_[block / 64].load(std::memory_order_acquire) >> (block % 64) & 1) != 0) {
            word = words_[block].load(std::memory_order_relaxed);
        } else {
            // Threads that meet here work out the same word.
            word = look_up(static_cast<char32_t>(block * 64));
            words_[block].store(word, std::memory_order_relaxed);
            known_[block / 64].fetch_or(std::uint64_t{1} << (block % 64),
                                        std::memory_order_release);
        }
        return (word >> (c % 64) & 1) != 0;
    }

  private:
    static std::uint64_t look_up(char32_t first) {
        std::uint64_t word = 0;
        for (char32_t c = first; c < first + 64; ++c) {
            const auto code = static_cast<UChar32>(c);
            if (u_getCombiningClass(code) == 0 &&
                u_getIntPropertyValue(code, UCHAR_NFC_QUICK_CHECK) == UNORM_YES) {
                word |= std::uint64_t{1} << (c - first);
            }
        }
        return word;
    }

    std::array<std::atomic<std::uint64_t>, kEnd / 64> words_{};
    std::array<std::atomic<std::uint64_t>, kEnd / 64 / 64> known_{};
};

StableCharacters& stable_characters() {
    static StableCharacters table;
    return table;
}

// The character of a well-formed sequence of the given length.
char32_t code_point_of(const char* bytes, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(bytes[k] & 0x3F); };
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (length == 2) return (static_cast<char32_t>(lead & 0x1F) << 6) | byte(1);
    if (length == 3) return (static_cast<char32_t>(lead & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    return (static_cast<char32_t>(lead & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
}

}  // namespace

std::string to_nfc(std::string text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return text;
    const bool valid = is_valid_utf8(text);
    return nfc_of(std::move(text), valid);
}

std::string decode_chat_text(std::string_view raw) {
    if (raw.substr(0, 2) == "\xFF\xFE") return from_utf16(raw.substr(2), false);
    if (raw.substr(0, 2) == "\xFE\xFF") return from_utf16(raw.substr(2), true);
    if (const int kind = utf16_without_mark(raw)) return from_utf16(raw, kind == 2);
    if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    // Nearly every export is valid already: checked, then copied whole
    // rather than a character at a time.
    if (is_valid_utf8(raw)) return std::string(raw);
    return to_valid_utf8(raw);
}

std::string decode_chat_text(std::string&& raw) {
    std::string_view view = raw;
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    if (!is_valid_utf8(view)) return decode_chat_text(std::string_view(raw));
    if (view.size() != raw.size()) raw.erase(0, 3);
    return std::move(raw);
}

std::vector<std::string_view> split_lines(std::string_view text) {
    // A line ends at the first "\n" or "\r": memchr finds the next of
    // each, and the next "\r" is looked for again only once passed (nearly
    // every file writes one kind of line end).
    const char* const data = text.data();
    const std::size_t size = text.size();
    auto next_of = [&](char c, std::size_t from) {
        const void* at = from < size ? std::memchr(data + from, c, size - from) : nullptr;
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - data) : size;
    };
    std::vector<std::string_view> lines;
    std::size_t newline = next_of('\n', 0);
    std::size_t carriage = next_of('\r', 0);
    std::size_t newlines = 0;
    for (std::size_t at = newline; at < size; at = next_of('\n', at + 1)) ++newlines;
    lines.reserve(newlines + 1);
    map_fresh_memory(lines.data(), lines.capacity() * sizeof(std::string_view));
    std::size_t start = 0;
    while (start < size) {
        if (newline < start) newline = next_of('\n', start);
        if (carriage < start) carriage = next_of('\r', start);
        std::size_t end = std::min(newline, carriage);
        lines.push_back(text.substr(start, end - start));
        if (end + 1 < size && data[end] == '\r' && data[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

bool is_direction_mark(char32_t c) {
    return c == 0xFEFF || c == 0x200E || c == 0x200F || c == 0x061C ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::size_t space_length(std::string_view text) {
    for (std::string_view space : kSpaces) {
        if (text.substr(0, space.size()) == space) return space.size();
    }
    return 0;
}

std::string_view strip_leading_marks(std::string_view text) {
    // Every mark is beyond ASCII.
    if (text.empty() || static_cast<unsigned char>(text.front()) < 0x80) return text;
    for (;;) {
        std::size_t length = 0;
        const char32_t c = front_code_point(text, length);
        if (length == 0 || !is_direction_mark(c)) return text;
        text.remove_prefix(length);
    }
}

std::string_view strip_trailing_marks(std::string_view text) {
    for (;;) {
        // Every mark and every space but two is beyond ASCII.
        if (text.empty()) return text;
        if (const auto last = static_cast<unsigned char>(text.back());
            last < 0x80 && last != ' ' && last != '\t') {
            return text;
        }
        if (const std::size_t mark = trailing_mark_length(text)) {
            text.remove_suffix(mark);
            continue;
        }
        bool space = false;
        for (std::string_view s : kSpaces) {
            if (text.size() >= s.size() && text.substr(text.size() - s.size()) == s) {
                text.remove_suffix(s.size());
                space = true;
                break;
            }
        }
        if (!space) return text;
    }
}

std::string without_marks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = 0;
        const char32_t c = front_code_point(text, length);
        if (length == 0) length = 1;
        if (!is_direction_mark(c) || length == 1) out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

// Bytes that may begin a character fold_into() changes: the leads of the
// spaces, quotes and marks it knows (U+00A0..., U+02BC, U+061C, U+2000...,
// U+3000..., U+FEFF, U+FF02). Every other character is copied as it is.
constexpr bool folds_after_lead(unsigned char lead) {
    return lead == 0xC2 || lead == 0xCA || lead == 0xD8 || lead == 0xE2 || lead == 0xE3 ||
           lead == 0xEF;
}

// The length of the well-formed sequence at the front of text (Unicode's
// table of well-formed UTF-8: no overlong form, no surrogate, nothing past
// U+10FFFF); 0 when it is not one.
std::size_t sequence_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || text.size() < length) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

void fold_into(std::string_view text, std::string& out) {
    // Folding never lengthens a text until normal form C: write in place.
    out.resize(text.size());
    char* const begin = out.data();
    char* o = begin;
    auto space = [&] {
        if (o == begin || o[-1] != ' ') *o++ = ' ';
    };
    bool ascii = true;
    bool valid = true;
    bool stable = true;
    StableCharacters& stable_table = stable_characters();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Most of a line is ASCII: one byte, one step.
            ++i;
            if (byte == ' ' || byte == '\t') {
                space();
            } else {
                *o++ = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                                  : static_cast<char>(byte);
            }
            continue;
        }
        ascii = false;
        if (!folds_after_lead(byte)) {
            // A character copied whole (its sequence checked: a broken one
            // goes the careful way below, byte by byte as U8_NEXT splits it).
            if (const std::size_t length = sequence_length(text.substr(i))) {
                stable = stable && stable_table.has(code_point_of(text.data() + i, length));
                std::memcpy(o, text.data() + i, length);
                o += length;
                i += length;
                continue;
            }
        }
        int32_t next = static_cast<int32_t>(i);
        UChar32 c = 0;
        U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), c);
        const std::size_t length = static_cast<std::size_t>(next) - i;
        const char* bytes = text.data() + i;
        i = static_cast<std::size_t>(next);
        valid = valid && c >= 0;
        if (c >= 0) {
            const auto code = static_cast<char32_t>(c);
            if (is_direction_mark(code)) continue;
            if (is_space(code)) {
                space();
                continue;
            }
            if (const char q = quote_class(code)) {
                *o++ = q;
                continue;
            }
            stable = stable && stable_table.has(code);
        }
        std::memcpy(o, bytes, length);
        o += length;
    }
    out.resize(static_cast<std::size_t>(o - begin));
    // Every sequence was read: what is well-formed is known, and whether
    // normal form C could change anything.
    if (!ascii && !(valid && stable)) out = nfc_of(std::move(out), valid);
}

std::string fold_text(std::string_view text) {
    std::string out;
    fold_into(text, out);
    return out;
}

void drop_final_stop(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    for (std::string_view stop : {".", "\xE3\x80\x82", "\xE0\xA5\xA4", "\xDB\x94"}) {
        if (text.size() >= stop.size() &&
            text.compare(text.size() - stop.size(), stop.size(), stop) == 0) {
            text.resize(text.size() - stop.size());
            break;
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

void comparable_into(std::string_view text, std::string& out) {
    fold_into(text, out);
    drop_final_stop(out);
    std::size_t lead = 0;
    while (lead < out.size() && out[lead] == ' ') ++lead;
    out.erase(0, lead);
}

std::string comparable_text(std::string_view text) {
    std::string out;
    comparable_into(text, out);
    return out;
}

namespace {

// How far on a window's edge may move to find a place to cut.
constexpr std::size_t kWindowReach = 64;

// Whether a text may be cut before byte `at`, nothing after the cut
// changing how what stands before it folds, nor the other way round: an
// ASCII character, or one that fold_into() copies and normal form C leaves
// as it is (no mark joins it, nothing composes across it).
bool may_cut_before(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return true;
    if (folds_after_lead(lead)) return false;
    const std::size_t length = sequence_length(text.substr(at));
    return length != 0 && stable_characters().has(code_point_of(text.data() + at, length));
}

}  // namespace

std::string_view comparable_front(std::string_view text, std::size_t window, std::string& out,
                                  bool& whole) {
    std::size_t end = window;
    while (end < text.size() && end < window + kWindowReach && !may_cut_before(text, end)) ++end;
    whole = end >= text.size() || !may_cut_before(text, end);
    if (whole) {
        comparable_into(text, out);
        return out;
    }
    fold_into(text.substr(0, end), out);
    std::size_t lead = 0;
    while (lead < out.size() && out[lead] == ' ') ++lead;
    return std::string_view(out).substr(lead);
}

std::string_view comparable_back(std::string_view text, std::size_t window, std::string& out,
                                 bool& whole) {
    // Cut as at the front; a space there may fold into one before it, so
    // the window's own leading spaces go.
    std::size_t start = text.size() > window ? text.size() - window : 0;
    const std::size_t last = start;
    while (start > 0 && start + kWindowReach > last && !may_cut_before(text, start)) --start;
    whole = start == 0 || !may_cut_before(text, start);
    if (whole) {
        comparable_into(text, out);
        return out;
    }
    fold_into(text.substr(start), out);
    drop_final_stop(out);
    std::size_t lead = 0;
    while (lead < out.size() && out[lead] == ' ') ++lead;
    return std::string_view(out).substr(lead);
}

}  // namespace pv::engine::android
