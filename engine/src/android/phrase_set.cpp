#include "android/phrase_set.h"

#include <algorithm>

#include "android/export_text.h"

namespace pv::engine::android {
void PhraseSet::add(std::string_view phrase, std::string value) {
    std::string key = comparable_text(phrase);
    if (key.empty()) return;
    first_[static_cast<unsigned char>(key.front())] = true;
    longest_ = std::max(longest_, phrase.size());
    phrases_.emplace(std::move(key), std::move(value));
}

const std::string* PhraseSet::find(std::string_view text) const {
    const std::string_view front = strip_leading_marks(text);
    // Marks, spaces and a final stop may pad a phrase; nothing else does.
    if (front.empty() || text.size() > longest_ + 32) return nullptr;
    const auto first = static_cast<unsigned char>(lower_ascii(front.front()));
    const bool ascii_word = (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9');
    // Lead bytes of spaces and quotes that fold to other characters.
    const bool may_fold = first == 0xC2 || first == 0xE2 || first == 0xE3 || first == 0xEF;
    if ((ascii_word || (first >= 0x80 && !may_fold)) && !first_[first]) return nullptr;
    auto it = phrases_.find(comparable_text(text));
    return it == phrases_.end() ? nullptr : &it->second;
}

}  // namespace pv::engine::android
