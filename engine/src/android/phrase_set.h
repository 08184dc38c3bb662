// A set of WhatsApp's phrases, compared as comparable_text() leaves them
// (export_text.h). Most texts are ruled out by their length and first letter
// before anything is folded: the set is asked about every message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pv::engine::android {

class PhraseSet {
  public:
    // Adds a phrase with a value the set gives back for it.
    void add(std::string_view phrase, std::string value = {});

    // The value of the phrase the whole text is, null when it is none.
    const std::string* find(std::string_view text) const;
    bool contains(std::string_view text) const { return find(text) != nullptr; }

  private:
    std::unordered_map<std::string, std::string> phrases_;
    std::array<bool, 256> first_{};  // first bytes of the folded phrases
    // Their last two bytes (a phrase of one byte: 0 and it), by bit.
    std::vector<std::uint64_t> ends_ = std::vector<std::uint64_t>(65536 / 64);
    std::size_t longest_ = 0;  // bytes of the longest phrase as written
};

}  // namespace pv::engine::android
