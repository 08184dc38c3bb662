#include "android/month_names.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace pv::engine::android {

std::string MonthNames::key_of(std::string_view word) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    text.foldCase();
    while (text.length() > 0 && text.endsWith(icu::UnicodeString(u"."))) {
        text.truncate(text.length() - 1);
    }
    std::string key;
    text.toUTF8String(key);
    return key;
}

const MonthNames& MonthNames::instance() {
    static const MonthNames names;
    return names;
}

MonthNames::MonthNames() {
    std::vector<icu::Locale> locales = {icu::Locale("en")};
    int32_t count = 0;
    const icu::Locale* available = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
        const icu::Locale& locale = available[i];
        // One entry per language: its country variants name months alike.
        if (*locale.getCountry() != '\0' || *locale.getScript() != '\0') continue;
        if (std::string_view(locale.getLanguage()) == "en") continue;
        locales.push_back(locale);
    }
    for (const icu::Locale& locale : locales) {
        UErrorCode status = U_ZERO_ERROR;
        icu::DateFormatSymbols symbols(locale, status);
        if (U_FAILURE(status)) continue;
        const std::size_t language = languages_.size();
        languages_.push_back(locale.getLanguage());
        for (auto context : {icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::STANDALONE}) {
            for (auto width : {icu::DateFormatSymbols::WIDE, icu::DateFormatSymbols::ABBREVIATED}) {
                int32_t months = 0;
                const icu::UnicodeString* list = symbols.getMonths(months, context, width);
                for (int32_t m = 0; m < months && m < 12; ++m) {
                    std::string word;
                    list[m].toUTF8String(word);
                    const std::string key = key_of(word);
                    if (key.empty()) continue;
                    auto& meanings = names_[key];
                    const bool known =
                        std::any_of(meanings.begin(), meanings.end(),
                                    [&](const Meaning& x) { return x.language == language; });
                    if (!known) meanings.push_back({language, m + 1});
                }
            }
        }
    }
}

const std::vector<MonthNames::Meaning>& MonthNames::lookup(const std::string& key) const {
    static const std::vector<Meaning> none;
    auto it = names_.find(key);
    return it == names_.end() ? none : it->second;
}

const std::string* MonthNames::stored_key(const std::string& key) const {
    auto it = names_.find(key);
    return it == names_.end() ? nullptr : &it->first;
}

std::size_t MonthNames::best_language(const std::vector<std::string>& keys) const {
    std::vector<std::size_t> known(languages_.size(), 0);
    for (const std::string& key : keys) {
        for (const Meaning& meaning : lookup(key)) ++known[meaning.language];
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < known.size(); ++i) {
        if (known[i] > known[best]) best = i;
    }
    return best;
}

int MonthNames::month_in(const std::string& key, std::size_t language) const {
    const auto& meanings = lookup(key);
    for (const Meaning& meaning : meanings) {
        if (meaning.language == language) return meaning.month;
    }
    return meanings.empty() ? 0 : meanings.front().month;
}

}  // namespace pv::engine::android
