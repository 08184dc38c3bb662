// The words of a rendered PDF with where they stand, as poppler's pdftotext
// -bbox reads them: for checks of the layout, not only of the text.
#pragma once

#include <string>
#include <vector>

namespace pv::engine::testing {

struct Word {
    double x_min = 0, y_min = 0, x_max = 0;  // points, from the page's top left
    int page = 0;                            // 1-based
    std::string text;
};

// Every word of the PDF with its box, in reading order.
std::vector<Word> words_of(const std::string& pdf);

}  // namespace pv::engine::testing
