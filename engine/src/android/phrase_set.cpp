#include "android/phrase_set.h"

#include <algorithm>

#include "android/export_text.h"

namespace pv::engine::android {
namespace {

std::uint32_t end_of(std::string_view folded) {
    if (folded.empty()) return 0;
    const auto last = static_cast<unsigned char>(folded.back());
    const auto before =
        folded.size() > 1 ? static_cast<unsigned char>(folded[folded.size() - 2]) : 0u;
    return (before << 8) | last;
}

}  // namespace

void PhraseSet::add(std::string_view phrase, std::string value) {
    std::string key = comparable_text(phrase);
    if (key.empty()) return;
    first_[static_cast<unsigned char>(key.front())] = true;
    const std::uint32_t end = end_of(key);
    ends_[end / 64] |= std::uint64_t{1} << (end % 64);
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
    // The text's last words, folded without folding the whole of it.
    thread_local std::string window;
    bool whole = false;
    const std::uint32_t end = end_of(comparable_back(text, 8, window, whole));
    if ((ends_[end / 64] & (std::uint64_t{1} << (end % 64))) == 0) return nullptr;
    if (whole) {
        auto it = phrases_.find(window);
        return it == phrases_.end() ? nullptr : &it->second;
    }
    auto it = phrases_.find(comparable_text(text));
    return it == phrases_.end() ? nullptr : &it->second;
}

}  // namespace pv::engine::android
