#include "updates/semantic_version.h"

#include <gtest/gtest.h>

namespace pv::updates {
namespace {

TEST(SemanticVersion, ParsesAndWritesTheCanonicalForm) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"1.0.7", "1.0.7"},
        {"1.0.7-beta.1", "1.0.7-beta.1"},
        {"1.0.7+build.5", "1.0.7+build.5"},
        {"1.0.7-rc.1+sha.abc", "1.0.7-rc.1+sha.abc"},
        {"0.0.0", "0.0.0"},
        {"18446744073709551615.0.0", "18446744073709551615.0.0"},
    };
    for (const auto& [text, canonical] : cases) {
        auto version = SemanticVersion::parse(text);
        ASSERT_TRUE(version) << text;
        EXPECT_EQ(version->text(), canonical);
    }
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
    for (const char* text : {"", "1.0", "1.0.6.1", "01.0.0", "1.00.0", "v1.0.7", "1.0.7-",
                             "1.0.7-01", "1.0.7+", "1.0.7-a..b", "1..0", " 1.0.7", "1.0.7 ",
                             "18446744073709551616.0.0", "1.0.x", "1.0.7-beta_1"}) {
        EXPECT_FALSE(SemanticVersion::parse(text)) << text;
    }
}

TEST(SemanticVersion, OrdersWithPreReleaseAndBuildParts) {
    // Each is strictly above the one before it.
    const std::vector<const char*> ascending = {
        "1.0.6-alpha",   "1.0.6-alpha.1", "1.0.6-alpha.beta",
        "1.0.6-beta",    "1.0.6-beta.2",  "1.0.6-beta.11",
        "1.0.6-rc.1",    "1.0.6",         "1.0.6+build.1",
        "1.0.6+build.2", "1.0.7-beta.1",  "1.0.7",
        "1.0.10",        "1.1.0",         "2.0.0"};
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto a = SemanticVersion::parse(ascending[i]);
        auto b = SemanticVersion::parse(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(compare(*a, *b), std::strong_ordering::less)
            << ascending[i] << " < " << ascending[i + 1];
    }
    EXPECT_EQ(compare(*SemanticVersion::parse("1.0.6"), *SemanticVersion::parse("1.0.6")),
              std::strong_ordering::equal);
}

TEST(SemanticVersion, LeadingVCharactersAreNotPartOfTheVersion) {
    EXPECT_EQ(without_leading_v("v1.0.7"), "1.0.7");
    EXPECT_EQ(without_leading_v("vv1.0.7"), "1.0.7");
    EXPECT_EQ(without_leading_v("V1.0.7"), "V1.0.7");
}

}  // namespace
}  // namespace pv::updates
