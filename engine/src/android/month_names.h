// Month names of every language ICU knows, for dates written with words
// ("Mar 5", "20 Sep 2013", "5. März"). Names are compared case-folded and
// without a trailing dot; full, abbreviated, stand-alone and genitive forms
// all count.
//
// The same word can name different months in different languages (Croatian
// "listopad" is October, Czech "listopad" November), so a chat's language is
// chosen first, by which language knows the most of its month words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pv::engine::android {

class MonthNames {
  public:
    // Built on first use (it reads the symbols of a few hundred locales).
    static const MonthNames& instance();

    struct Meaning {
        std::size_t language;  // index into languages()
        int month;             // 1-12
    };

    // The folded key of a word as written.
    static std::string key_of(std::string_view word);

    // What a key can mean; empty for a word that names no month.
    const std::vector<Meaning>& lookup(const std::string& key) const;

    // The table's own copy of a key that names a month (it lives as long as
    // the table), null for any other.
    const std::string* stored_key(const std::string& key) const;

    // The language that knows the most of these keys (ties go to the one
    // ICU lists first, English before all); 0 when none is known.
    std::size_t best_language(const std::vector<std::string>& keys) const;

    // The month a key names in the language, else in any language; 0 when
    // none.
    int month_in(const std::string& key, std::size_t language) const;

  private:
    MonthNames();
    std::vector<std::string> languages_;
    std::unordered_map<std::string, std::vector<Meaning>> names_;
};

}  // namespace pv::engine::android
