#include "model/display_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "core/utf8.h"

namespace pv::engine::model {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

bool is_line_or_tab(UChar32 c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_control(UChar32 c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool is_combining_mark(UChar32 c) {
    return c >= 0x300 && (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// The name without controls and surplus marks, spaces at its ends dropped.
std::string cleaned(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), kMaxDisplayNameBytes + 64));
    std::size_t marks = 0;
    bool pending_space = false;
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
        if (is_control(c)) {
            pending_space = pending_space || is_line_or_tab(c);
            continue;
        }
        if (is_combining_mark(c)) {
            if (++marks > kMaxCombiningMarksPerCharacter) continue;
        } else {
            marks = 0;
        }
        if (pending_space && !out.empty() && out.back() != ' ' && c != ' ') out.push_back(' ');
        pending_space = false;
        out.append(text.substr(start, i - start));
        // Nothing past the bound is kept, however long the raw name.
        if (out.size() > kMaxDisplayNameBytes + 4 * kMaxCombiningMarksPerCharacter + 4) break;
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out.erase(0, first);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

}  // namespace

std::string display_name(std::string_view raw) {
    // Nearly every name: printable ASCII, nothing to drop or cut.
    if (!raw.empty() && raw.size() <= kMaxDisplayNameBytes && raw.front() != ' ' &&
        raw.back() != ' ' &&
        std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        return std::string(raw);
    }
    const std::string valid = is_valid_utf8(raw) ? std::string() : to_valid_utf8(raw);
    std::string name = cleaned(valid.empty() ? raw : std::string_view(valid));
    if (name.size() <= kMaxDisplayNameBytes) return name;
    // Cut where a character ends and no mark of it follows, room left for
    // the ellipsis.
    std::size_t cut = kMaxDisplayNameBytes - kEllipsis.size();
    for (;;) {
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        int32_t at = static_cast<int32_t>(cut);
        UChar32 c = 0;
        U8_NEXT(name.data(), at, static_cast<int32_t>(name.size()), c);
        if (cut == 0 || !is_combining_mark(c)) break;
        --cut;
    }
    name.resize(cut);
    name.erase(name.find_last_not_of(' ') + 1);
    name += kEllipsis;
    return name;
}

std::optional<std::string> optional_display_name(std::optional<std::string_view> raw) {
    if (!raw) return std::nullopt;
    std::string name = display_name(*raw);
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace pv::engine::model
