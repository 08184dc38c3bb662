// Names as the sources write them (a chat export's title, a sender's label,
// a contact's name), made fit to show: they reach the PDF's cover, running
// heads and bubbles, the reply to the interface and the list of names the
// user picks their own from.
//
// A source may hold anything in a name. Control characters (a line break,
// an escape sequence) would break the lines they are drawn on and the lines
// of whatever shows the reply; a name of tens of kilobytes, or one character
// under thousands of combining marks, costs the layout time that grows with
// the square of its length. So whitespace controls become one space, other
// controls are dropped, a character keeps at most a few combining marks and
// a name is cut at a character's end, an ellipsis marking where.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pv::engine::model {

// Longer than any name WhatsApp lets a contact, a group or a community have
// (100 characters, up to 4 bytes each), and short enough that a page's
// running head can hold it.
inline constexpr std::size_t kMaxDisplayNameBytes = 512;
// No script stacks more marks on one letter in writing (Vietnamese two,
// Hebrew with points and cantillation four, Tibetan stacks six); more is
// decoration that only slows the layout.
inline constexpr std::size_t kMaxCombiningMarksPerCharacter = 8;

// The name as it may be shown; empty when nothing printable is left.
// Ill-formed UTF-8 is repaired first (U+FFFD).
std::string display_name(std::string_view raw);

// The same for a name a source may leave out: none when it gives none or
// when nothing printable is left, so that such a name is taken as no name.
std::optional<std::string> optional_display_name(std::optional<std::string_view> raw);

}  // namespace pv::engine::model
