#include "core/utf8.h"

#include "common/unicode_text.h"

namespace pv::engine {

bool is_valid_utf8(std::string_view text) {
    return unicode_text::is_valid_utf8(text);
}

std::string to_valid_utf8(std::string_view text) {
    return unicode_text::repaired_utf8(text);
}

std::string truncate_utf8(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

}  // namespace pv::engine
