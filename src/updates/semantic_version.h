// Semantic versions of releases (major.minor.patch, optional pre-release and
// build parts), ordered with the pre-release and build parts included: the
// feed offers a release only when it orders above the running version.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::updates {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::vector<std::string> build;

    // major.minor.patch, then "-" and the pre-release part and "+" and the
    // build part when present.
    std::string text() const;

    static std::optional<SemanticVersion> parse(std::string_view text);
};

// Precedence order, then the build part as a tie-break so that two versions
// compare equal only when every part is equal.
std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b);
inline bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
    return compare(a, b) == std::strong_ordering::equal;
}

// A version text with its leading "v" characters removed, as the feed
// writes them.
std::string_view without_leading_v(std::string_view text);

}  // namespace pv::updates
