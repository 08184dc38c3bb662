// Where an SMS backup's text goes on after a value, a comment, a processing
// instruction or a CDATA section left open: the start tag of a record met
// inside one of them is either its text or the place the file goes on
// (XmlInputFilter asks at each such tag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pv::engine::android {

// How much text after a record's start tag met inside a value, a comment, a
// processing instruction or a CDATA section is looked at to tell whether the
// one was left open before it (a comment's "-->" or a value's quote went
// missing) or holds text shaped like a record. No real record's start tag
// comes near it, so the text held back stays small whatever the file.
constexpr std::size_t kLeftOpenLookAhead = 1 << 20;

enum class LeftOpen : std::uint8_t { wait, text, reopen };

// A record's start tag (or the root's, or its end tag) at text[0], inside
// a value quoted with `quote`, or (quote 0) inside a comment, a processing
// instruction or a CDATA section: whether it is text there, or where the
// file goes on after the other was left open (reopen), or whether more text
// must come first. Only the first kLeftOpenLookAhead bytes are looked at, so that the
// verdict does not depend on where the input was cut. A record stands in no
// comment or CDATA section on purpose: a whole one ends it. A value is left
// open before it only when the quote that closes the value is not followed
// by what may follow a value (it opens the record's first value instead),
// or when no quote comes at all; a value that holds a whole record and
// closes as values do holds text. On `text`, reached: how far on no tag
// need be looked for again.
LeftOpen judge_left_open(std::string_view text, char quote, bool final, std::size_t& reached);

}  // namespace pv::engine::android
