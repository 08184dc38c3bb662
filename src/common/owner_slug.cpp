#include "common/owner_slug.h"

#include <cstddef>

namespace pv {

namespace {
constexpr std::size_t kMaxOwnerBytes = 80;

bool ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}  // namespace

std::string owner_slug(std::string_view name) {
    std::string slug;
    bool dropped_before = false;
    for (const char c : name) {
        if (!ascii_alnum(c)) {
            dropped_before = true;
            continue;
        }
        if (dropped_before && !slug.empty() && slug.size() < kMaxOwnerBytes) slug.push_back('_');
        dropped_before = false;
        if (slug.size() >= kMaxOwnerBytes) break;
        slug.push_back(c);
    }
    while (!slug.empty() && slug.back() == '_') slug.pop_back();
    if (slug.empty()) return "contact_unknown";
    return slug;
}

}  // namespace pv
