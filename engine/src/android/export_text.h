// Small UTF-8 helpers for the text of Android exports: the spaces and
// direction marks that phones put around dates and names.
#pragma once

#include <string>
#include <string_view>

namespace pv::engine::android {

// Length of the space at the front of text (space, tab, U+00A0, U+2009,
// U+202F), 0 when there is none.
std::size_t space_length(std::string_view text);

// Drops leading byte-order marks and direction marks (U+FEFF, U+200E, U+200F,
// U+061C, U+202A to U+202E).
std::string_view strip_leading_marks(std::string_view text);

// Drops trailing direction marks and spaces.
std::string_view strip_trailing_marks(std::string_view text);

}  // namespace pv::engine::android
