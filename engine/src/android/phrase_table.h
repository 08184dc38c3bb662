// A table of phrases kept as tab-separated text: "#" lines are comments, the
// first other line names the columns, every further line is one language
// (its code in the first column). A cell lists alternatives separated by
// " | "; an empty cell has none. A language may take several rows.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pv::engine::android {

struct Phrase {
    std::string_view language;
    std::string_view text;
};

class PhraseTable {
  public:
    // The phrases point into text, which must outlive the table.
    explicit PhraseTable(std::string_view text);

    // Every phrase of the named column in row order; none for a column the
    // table does not have.
    std::vector<Phrase> column(std::string_view name) const;

    std::size_t row_count() const { return rows_.size(); }
    // Rows whose number of cells differs from the header's (a broken table).
    std::size_t malformed_rows() const { return malformed_; }

  private:
    std::vector<std::string_view> header_;
    std::vector<std::vector<std::string_view>> rows_;
    std::size_t malformed_ = 0;
};

}  // namespace pv::engine::android
