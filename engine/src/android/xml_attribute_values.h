// The attribute values XmlInputFilter takes out of the text it hands to
// libxml2, decoded. libxml2 2.9 reads a value holding a reference or any
// non-ASCII byte one character at a time, and searches a start tag for its
// end before it reads it: for long texts and media that was most of the
// reading's time. Each value is written in the text as its number here (in
// ASCII digits, which libxml2 reads at once), and the reader looks the number
// up. Values are numbered from 0 in the order they begin.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "core/utf8.h"

namespace pv::engine::android {

class XmlAttributeValues {
  public:
    // Begins the next value; its number.
    std::uint64_t open();
    // Appends decoded text to the value begun last.
    void append(std::string_view text) { text_.append(text); }
    // Appends one character (a Unicode scalar value) to it, as UTF-8.
    void append_character(char32_t c) { append_utf8(text_, c); }
    void close();

    // The value whose number libxml2 reports as `number`, while it is kept
    // and closed; else empty.
    std::string_view find(std::string_view number) const;
    // The values numbered below `number` are no longer needed (the one still
    // open is kept).
    void drop_before(std::uint64_t number);
    // Values begun so far.
    std::uint64_t opened() const { return first_ + spans_.size(); }

  private:
    // From head_ on: the kept values, one after another; base_ is the offset
    // of text_[0] in all the text appended.
    std::string text_;
    std::size_t head_ = 0;
    std::uint64_t base_ = 0;
    // Each kept value's begin and end in all the text appended (end: none
    // while open).
    std::deque<std::pair<std::uint64_t, std::uint64_t>> spans_;
    std::uint64_t first_ = 0;  // the number of the first kept value
};

}  // namespace pv::engine::android
