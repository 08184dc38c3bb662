// Surrogate-pair and forbidden character references rewritten on the way
// into libxml2, wherever the read chunks happen to cut the input.
#include "android/character_reference_filter.h"

#include <gtest/gtest.h>

namespace pv::engine::android {
namespace {

std::string filtered(const std::string& input, std::size_t cut) {
    CharacterReferenceFilter filter;
    std::string out;
    filter.feed(std::string_view(input).substr(0, cut), out);
    filter.feed(std::string_view(input).substr(cut), out);
    filter.finish(out);
    return out;
}

struct Case {
    const char* input;
    const char* expected;
};

TEST(CharacterReferenceFilter, rewrites_pairs_and_lone_surrogates_at_every_cut) {
    const Case cases[] = {
        {"body=\"&#55357;&#56832;\"", "body=\"&#128512;\""},             // 😀
        {"&#xD83D;&#xDE00;", "&#128512;"},                               // hex form
        {"a&#55357;b", "a&#65533;b"},                                    // lone high
        {"&#56832;", "&#65533;"},                                        // lone low
        {"&#55357;&#55357;&#56832;", "&#65533;&#128512;"},               // high, then a pair
        {"&#55357;&#65;", "&#65533;&#65;"},                              // high before a letter
        {"&#8;x&#9;&#10;&#13;&#0;", "&#65533;x&#9;&#10;&#13;&#65533;"},  // controls
        {"&#65535;&#1114112;", "&#65533;&#65533;"},
        {"&amp;&lt;&#233;&#128512;", "&amp;&lt;&#233;&#128512;"},  // untouched
        {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},                        // not references
        {"plain text without references", "plain text without references"},
        {"ends with &", "ends with &"},
    };
    for (const Case& c : cases) {
        const std::string input = c.input;
        for (std::size_t cut = 0; cut <= input.size(); ++cut) {
            EXPECT_EQ(filtered(input, cut), c.expected) << input << " cut at " << cut;
        }
    }
}

TEST(CharacterReferenceFilter, never_grows_the_text) {
    const std::string input = "&#55357;&#56832;&#xd83d;&#xde00;&#56832;&#1;";
    EXPECT_LE(filtered(input, input.size()).size(), input.size());
}

}  // namespace
}  // namespace pv::engine::android
