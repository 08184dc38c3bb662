// A text as the contact matcher reads it before libphonenumber does: every
// decimal digit in ASCII. Phones of some regions store numbers in their own
// digits (full-width "＋１４１５…", Arabic-Indic "+١٤١٥…", Extended
// Arabic-Indic, Devanagari, Bengali…); libphonenumber reads any Unicode
// decimal digit (general category Nd) as its value and the full-width plus
// as "+", and the matcher's own counts and bounds must see the same digits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pv::engine {

struct PhoneText {
    // Every decimal digit as its ASCII digit and U+FF0B as "+"; everything
    // else (and any byte that is not UTF-8) as the source wrote it.
    std::string text;
    std::size_t digits = 0;
    bool has_at = false;
};

PhoneText read_phone_text(std::string_view text);

}  // namespace pv::engine
