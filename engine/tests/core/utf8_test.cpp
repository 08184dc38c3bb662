// Text from a source in any state becomes valid UTF-8: each maximal subpart
// of an ill-formed sequence is one U+FFFD (a character cut short is one, a
// byte that starts or continues nothing one of its own), and everything
// valid around it is kept.
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace pv::engine {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(Utf8, each_maximal_ill_formed_subpart_becomes_one_replacement_and_the_rest_is_kept) {
    const std::string r = kFffd;
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\x80"
         "b",
         "a" + r + "b"},                               // a lone continuation byte
        {"\xC3", r},                                   // cut at the end
        {"x\xE2\x82", "x" + r},                        // cut inside three bytes
        {"\xC0\xAF", r + r},                           // an overlong slash
        {"\xE0\x80\xAF", r + r + r},                   // an overlong three-byte form
        {"\xED\xA0\x80", r + r + r},                   // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},           // past U+10FFFF
        {"\xFF\xFEok\xC3\xA9", r + r + "ok\xC3\xA9"},  // never in UTF-8
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
        {"\xE2\x82\xAC\x80\xE2\x82\xAC", "\xE2\x82\xAC" + r + "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.in))) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

}  // namespace
}  // namespace pv::engine
