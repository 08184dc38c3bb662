#include "android/phrase_table.h"

namespace pv::engine::android {
namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + separator.size();
    }
    return parts;
}

}  // namespace

PhraseTable::PhraseTable(std::string_view text) {
    for (std::string_view line : split(text, "\n")) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string_view> cells = split(line, "\t");
        if (header_.empty()) {
            header_ = std::move(cells);
            continue;
        }
        if (cells.size() != header_.size()) ++malformed_;
        rows_.push_back(std::move(cells));
    }
}

std::vector<Phrase> PhraseTable::column(std::string_view name) const {
    std::vector<Phrase> phrases;
    std::size_t index = 0;
    while (index < header_.size() && header_[index] != name) ++index;
    if (index == 0 || index >= header_.size()) return phrases;
    for (const auto& row : rows_) {
        if (index >= row.size() || row[index].empty()) continue;
        for (std::string_view phrase : split(row[index], " | ")) {
            if (!phrase.empty()) phrases.push_back({row.front(), phrase});
        }
    }
    return phrases;
}

}  // namespace pv::engine::android
