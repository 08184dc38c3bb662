#include "android/whatsapp_header_words.h"

#include <algorithm>

#include "android/embedded_tables.h"
#include "android/export_text.h"
#include "android/phrase_table.h"

namespace pv::engine::android {
namespace {

std::string mark_key(std::string_view mark) {
    std::string key;
    for (char c : mark) {
        if (c != '.' && c != ' ') key.push_back(lower_ascii(c));
    }
    return key;
}

bool is_ascii_letter(char c) {
    c = lower_ascii(c);
    return c >= 'a' && c <= 'z';
}

}  // namespace

const HeaderWords& HeaderWords::instance() {
    static const HeaderWords words;
    return words;
}

HeaderWords::HeaderWords() {
    const PhraseTable table(tables::whatsapp_header_words);
    for (const auto& [column, meridiem] :
         {std::pair{"am", Meridiem::am}, std::pair{"pm", Meridiem::pm},
          std::pair{"night", Meridiem::night}}) {
        for (const Phrase& phrase : table.column(column)) {
            std::string key = mark_key(phrase.text);
            // A single Latin letter would read words as marks.
            if (key.size() < 2) continue;
            const bool known = std::any_of(marks_.begin(), marks_.end(),
                                           [&](const Mark& m) { return m.key == key; });
            if (!known) marks_.push_back({std::move(key), meridiem});
        }
    }
    for (const Phrase& phrase : table.column("connectors")) {
        std::string word;
        for (char c : phrase.text) word.push_back(lower_ascii(c));
        if (std::find(connectors_.begin(), connectors_.end(), word) == connectors_.end()) {
            connectors_.push_back(std::move(word));
        }
    }
    std::stable_sort(marks_.begin(), marks_.end(),
                     [](const Mark& a, const Mark& b) { return a.key.size() > b.key.size(); });
    for (const Mark& mark : marks_) {
        by_first_[static_cast<unsigned char>(mark.key.front())].push_back(&mark);
    }
    std::stable_sort(
        connectors_.begin(), connectors_.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::size_t HeaderWords::match_meridiem(std::string_view text, Meridiem& meridiem) const {
    meridiem = Meridiem::none;
    if (text.empty()) return 0;
    for (const Mark* candidate : by_first_[static_cast<unsigned char>(lower_ascii(text.front()))]) {
        const Mark& mark = *candidate;
        std::size_t i = 0;
        std::size_t k = 0;
        while (k < mark.key.size()) {
            if (k > 0) {
                while (i < text.size() && (text[i] == '.' || text[i] == ' ')) ++i;
            }
            if (i >= text.size() || lower_ascii(text[i]) != mark.key[k]) break;
            ++i;
            ++k;
        }
        if (k < mark.key.size()) continue;
        if (i < text.size() && text[i] == '.') ++i;
        // "am" must not be the start of a longer Latin word ("amended").
        if (is_ascii_letter(mark.key.back()) && i < text.size() && is_ascii_letter(text[i]))
            continue;
        meridiem = mark.meridiem;
        return i;
    }
    return 0;
}

std::size_t HeaderWords::match_connector(std::string_view text) const {
    for (const std::string& word : connectors_) {
        if (text.size() <= word.size() || text[word.size()] != ' ') continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i)
            same = lower_ascii(text[i]) == word[i];
        if (same) return word.size();
    }
    return 0;
}

}  // namespace pv::engine::android
