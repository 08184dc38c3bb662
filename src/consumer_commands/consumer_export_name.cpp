#include "consumer_commands/consumer_export_name.h"

#include <algorithm>

namespace pv::consumer_commands {
namespace {

constexpr std::size_t kMaxNameBytes = 220;
constexpr std::size_t kPrefixBytes = 13;
constexpr std::size_t kMaxOwnerChars = 100;

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool ascii_alnum(char c) {
    return ascii_digit(c) || ascii_letter(c);
}

}  // namespace

bool valid_consumer_export_name(std::string_view name) {
    if (name.size() > kMaxNameBytes) return false;
    if (!(name.starts_with("Palvatrenook_") || name.starts_with("Conversation_"))) return false;
    if (!name.ends_with(".pdf") || name.size() < kPrefixBytes + 4) return false;
    const std::string_view middle = name.substr(kPrefixBytes, name.size() - kPrefixBytes - 4);

    // The owner may hold "_" itself, so the ending and the id are found from
    // the right: the last two "_" of the middle part separate the three.
    const auto id_sep = middle.rfind('_');
    if (id_sep == std::string_view::npos) return false;
    const std::string_view id = middle.substr(id_sep + 1);
    if (id.size() != 8 || !std::all_of(id.begin(), id.end(), ascii_alnum)) return false;

    const std::string_view owner_and_ending = middle.substr(0, id_sep);
    const auto ending_sep = owner_and_ending.rfind('_');
    if (ending_sep == std::string_view::npos) return false;
    const std::string_view ending = owner_and_ending.substr(ending_sep + 1);
    const bool four_digits =
        ending.size() == 4 && std::all_of(ending.begin(), ending.end(), ascii_digit);
    if (ending != "unknown" && !four_digits) return false;

    const std::string_view owner = owner_and_ending.substr(0, ending_sep);
    if (owner.empty() || owner.size() > kMaxOwnerChars) return false;
    return std::all_of(owner.begin(), owner.end(),
                       [](char c) { return ascii_alnum(c) || c == '_'; });
}

}  // namespace pv::consumer_commands
