// Small UTF-8 helpers for the text of WhatsApp exports: the encodings and
// line ends exports come in, and the spaces and invisible direction marks
// phones put around dates, names and WhatsApp's own words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pv::engine::android {

// The chat text as valid UTF-8: UTF-16 (little or big endian, with a
// byte-order mark or recognised by its zero bytes) is converted, invalid
// UTF-8 is repaired (U+FFFD).
std::string decode_chat_text(std::string_view raw);
// The same, in place: a text that is valid UTF-8 already is not copied.
std::string decode_chat_text(std::string&& raw);

// The lines of text; a line ends at "\r\n", "\n" or a lone "\r" (old Mac
// line ends), which is not part of it.
std::vector<std::string_view> split_lines(std::string_view text);

// True for the byte-order mark and the direction marks and embeddings that
// exports carry (U+FEFF, U+200E, U+200F, U+061C, U+202A to U+202E, U+2066 to
// U+2069).
bool is_direction_mark(char32_t c);

// Length of the space at the front of text (space, tab, U+00A0, U+2007,
// U+2009, U+202F), 0 when there is none.
std::size_t space_length(std::string_view text);

// Drops leading direction marks.
std::string_view strip_leading_marks(std::string_view text);

// Drops trailing direction marks and spaces.
std::string_view strip_trailing_marks(std::string_view text);

// c with a Latin capital made small.
inline char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The text without any direction mark, wherever it stands.
std::string without_marks(std::string_view text);

// The text in Unicode normal form C (one spelling for "ड़" and "é").
std::string to_nfc(std::string text);

// The text as WhatsApp's own phrases are compared with it: direction marks
// dropped, spaces of every kind single and plain, quotes and apostrophes of
// every kind alike, Latin capitals small, normal form C.
std::string fold_text(std::string_view text);
// The same into out, whose room is used again (no allocation per line).
void fold_into(std::string_view text, std::string& out);

// Drops a final full stop ("." and the full stops of other scripts) and the
// spaces around it.
void drop_final_stop(std::string& text);

// fold_text, trimmed, without a final full stop.
std::string comparable_text(std::string_view text);
void comparable_into(std::string_view text, std::string& out);

// The front or the back of comparable_text(text), folded from about
// `window` bytes of the text's own front or back (cut where nothing folds
// across the cut): texts are ruled out by their ends before they are folded
// whole. whole tells whether the window was the whole text.
std::string_view comparable_front(std::string_view text, std::size_t window, std::string& out,
                                  bool& whole);
std::string_view comparable_back(std::string_view text, std::size_t window, std::string& out,
                                 bool& whole);

}  // namespace pv::engine::android
