#include "consumer_commands/engine_partial_names.h"

namespace pv::consumer_commands {
namespace {

constexpr std::size_t kRandomDigits = 32;

bool is_lower_hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// prefix + 32 lower-case hex + suffix, exactly.
bool prefix_hex_suffix(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() != prefix.size() + kRandomDigits + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    return is_lower_hex(name.substr(prefix.size(), kRandomDigits));
}

}  // namespace

bool is_child_temp_pdf_name(std::string_view name, pid_t pid) {
    const std::string prefix = "palvatrenook-consumer-pdf-" + std::to_string(pid) + "-";
    return pid > 0 && prefix_hex_suffix(name, prefix, ".pdf");
}

std::string partial_name_prefix(const std::string& final_name) {
    return "." + final_name + ".palvatrenook-";
}

bool is_child_partial_name(std::string_view name, const std::string& final_name, pid_t pid,
                           std::string_view suffix) {
    const std::string prefix = partial_name_prefix(final_name) + std::to_string(pid) + "-";
    return pid > 0 && prefix_hex_suffix(name, prefix, suffix);
}

}  // namespace pv::consumer_commands
