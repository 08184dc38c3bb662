// A text as the contact matcher reads it before libphonenumber does: every
// decimal digit in ASCII. Phones of some regions store numbers in their own
// digits (full-width "＋１４１５…", Arabic-Indic "+١٤١٥…", Extended
// Arabic-Indic, Devanagari, Bengali…); libphonenumber reads any Unicode
// decimal digit (general category Nd) as its value and the full-width plus
// as "+", and the matcher's own counts and bounds must see the same digits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pv::engine {

struct PhoneText {
    // Every decimal digit as its ASCII digit and U+FF0B as "+"; everything
    // else (and any byte that is not UTF-8) as the source wrote it.
    std::string text;
    std::size_t digits = 0;
    std::size_t characters = 0;  // code points, an ill-formed sequence as one
    // For a text of nothing but digits, at most one plus sign before them and
    // libphonenumber's own punctuation (spaces, dashes, dots, brackets, in
    // their ASCII, full-width and typographic forms): the "+" and the digits
    // alone, which libphonenumber reads exactly as it reads the whole text.
    // The punctuation that can also mark an extension or a second number
    // ("x", "~", "/") keeps a text out, as does anything else.
    std::optional<std::string> plain;
    bool has_at = false;
};

PhoneText read_phone_text(std::string_view text);

// The key a telephone keypad gives a letter (ITU E.161, as libphonenumber
// reads vanity numbers such as "1-800-FLOWERS"), or 0 for anything but an
// ASCII letter.
char keypad_digit(char c);

}  // namespace pv::engine
