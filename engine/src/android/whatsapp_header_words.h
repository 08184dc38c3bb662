// The words of data/whatsapp_header_words.tsv as the header reader uses
// them: 12-hour clock marks ("PM", "p. m.", "午後", "ص") and the words some
// languages put between date and time ("klo", "à").
//
// Both are matched against header text in which spaces of every kind are
// plain spaces and digits are ASCII (see whatsapp_header.h). A mark matches
// with or without its inner dots and spaces and, for Latin letters, in any
// case: "a. m.", "a.m.", "am" and "AM" are one mark.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pv::engine::android {

// night: after 9 in the evening or before 6 in the morning ("1:00 at night").
enum class Meridiem : unsigned char { none, am, pm, night };

class HeaderWords {
  public:
    static const HeaderWords& instance();

    // The longest mark at the front of text: its length in bytes (0 when
    // none) and whether it means before or after noon. A trailing dot is part
    // of the mark.
    std::size_t match_meridiem(std::string_view text, Meridiem& meridiem) const;

    // The length of a connector word at the front of text that a space
    // follows, 0 when there is none.
    std::size_t match_connector(std::string_view text) const;

  private:
    HeaderWords();
    struct Mark {
        std::string key;  // lower case, without dots and spaces
        Meridiem meridiem;
    };
    std::vector<Mark> marks_;  // longest first
    // The marks by their first byte, longest first.
    std::array<std::vector<const Mark*>, 256> by_first_;
    std::vector<std::string> connectors_;  // lower case, longest first
};

}  // namespace pv::engine::android
