#include "render/pdf_words.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/engine_process.h"

namespace pv::engine::testing {

std::vector<Word> words_of(const std::string& pdf) {
    std::string html;
    EXPECT_EQ(run_command("pdftotext -enc UTF-8 -bbox '" + pdf + "' -", &html), 0);
    std::vector<Word> words;
    int page = 0;
    const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
        "yMax=\"[0-9.]+\">([^<]*)</word>");
    std::istringstream lines(html);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.find("<page ") != std::string::npos) ++page;
        if (std::regex_search(line, m, word))
            words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), page, m[4]});
    }
    return words;
}

}  // namespace pv::engine::testing
