#include "android/character_reference_filter.h"

#include <cstdint>

namespace pv::engine::android {
namespace {

constexpr std::size_t kMaxReferenceLength = 12;  // "&#x0010FFFF;"

enum class Parse { ok, not_reference, incomplete };

// A reference "&#123;" or "&#x7B;" at text[at]; length and value on success.
Parse parse_reference(std::string_view text, std::size_t at, std::size_t& length,
                      std::uint32_t& value) {
    std::size_t i = at;
    if (i + 1 >= text.size())
        return text.size() - at < kMaxReferenceLength ? Parse::incomplete : Parse::not_reference;
    if (text[i] != '&' || text[i + 1] != '#') return Parse::not_reference;
    i += 2;
    bool hex = false;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    }
    std::uint64_t v = 0;
    std::size_t digits = 0;
    while (i < text.size()) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        if (v > 0x7FFFFFFF) return Parse::not_reference;
        ++digits;
        ++i;
    }
    if (i >= text.size()) {
        return i - at < kMaxReferenceLength ? Parse::incomplete : Parse::not_reference;
    }
    if (text[i] != ';' || digits == 0) return Parse::not_reference;
    length = i + 1 - at;
    value = static_cast<std::uint32_t>(v);
    return Parse::ok;
}

bool is_high(std::uint32_t v) {
    return v >= 0xD800 && v <= 0xDBFF;
}
bool is_low(std::uint32_t v) {
    return v >= 0xDC00 && v <= 0xDFFF;
}

bool forbidden(std::uint32_t v) {
    if (v == 0x9 || v == 0xA || v == 0xD) return false;
    return v < 0x20 || v == 0xFFFE || v == 0xFFFF || v > 0x10FFFF;
}

void append_reference(std::string& out, std::uint32_t value) {
    out.append("&#");
    out.append(std::to_string(value));
    out.push_back(';');
}

}  // namespace

void CharacterReferenceFilter::feed(std::string_view data, std::string& out) {
    run(data, out, false);
}

void CharacterReferenceFilter::run(std::string_view data, std::string& out, bool final) {
    std::string joined;
    std::string_view text = data;
    if (!pending_.empty()) {
        joined = std::move(pending_);
        pending_.clear();
        joined.append(data);
        text = joined;
    }
    std::size_t copied = 0;  // text[copied, i) is still to be copied as is
    std::size_t i = 0;
    while (true) {
        const std::size_t amp = text.find("&#", i);
        if (amp == std::string_view::npos) {
            // A lone '&' at the very end may start a reference.
            if (!final && !text.empty() && text.back() == '&' && text.size() - 1 >= copied) {
                out.append(text.substr(copied, text.size() - 1 - copied));
                pending_.assign("&");
                return;
            }
            out.append(text.substr(copied));
            return;
        }
        std::size_t length = 0;
        std::uint32_t value = 0;
        Parse first = parse_reference(text, amp, length, value);
        if (final && first == Parse::incomplete) first = Parse::not_reference;
        if (first == Parse::incomplete) {
            out.append(text.substr(copied, amp - copied));
            pending_.assign(text.substr(amp));
            return;
        }
        if (first == Parse::not_reference) {
            i = amp + 2;
            continue;
        }
        if (is_high(value)) {
            std::size_t next_length = 0;
            std::uint32_t next_value = 0;
            Parse second = parse_reference(text, amp + length, next_length, next_value);
            if (final && second == Parse::incomplete) second = Parse::not_reference;
            if (second == Parse::incomplete) {
                out.append(text.substr(copied, amp - copied));
                pending_.assign(text.substr(amp));
                return;
            }
            out.append(text.substr(copied, amp - copied));
            if (second == Parse::ok && is_low(next_value)) {
                append_reference(out, 0x10000 + ((value - 0xD800) << 10) + (next_value - 0xDC00));
                i = copied = amp + length + next_length;
            } else {
                append_reference(out, 0xFFFD);
                i = copied = amp + length;
            }
            continue;
        }
        if (is_low(value) || forbidden(value)) {
            out.append(text.substr(copied, amp - copied));
            append_reference(out, 0xFFFD);
            i = copied = amp + length;
            continue;
        }
        i = amp + length;
    }
}

void CharacterReferenceFilter::finish(std::string& out) {
    std::string rest = std::move(pending_);
    pending_.clear();
    run(rest, out, true);
}

}  // namespace pv::engine::android
