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

TEST(Utf8, a_fault_is_found_wherever_it_stands_in_a_long_text) {
    // Long texts are checked many bytes at a time: each form, valid or not,
    // at every place of a text of 64 bytes and more, among letters of one to
    // four bytes, and at its very end.
    const std::string valid_forms[] = {"a",
                                       "\xC3\xA9",
                                       "\xE4\xB8\xAD",
                                       "\xED\x9F\xBF",
                                       "\xEF\xBF\xBD",
                                       "\xF0\x9F\x98\x80",
                                       "\xF4\x8F\xBF\xBF"};
    const std::string faults[] = {
        "\x80",         "\xC3",         "\xE2\x82",         "\xC0\xAF",         "\xC1\xBF",
        "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xFF",         "\xC3\xA9\xA9", "\xE4\xB8\xAD\x80", "\xF0\x9F\x98"};
    const std::string filler =
        "Gr\xC3\xBC\xC3\x9F \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE4\xBD\xA0\xE5\xA5\xBD ";
    for (std::size_t at = 0; at < 100; ++at) {
        std::string before;
        while (before.size() < at) before += filler;
        before.resize(at);
        before = to_valid_utf8(before);  // a letter cut by resize() goes
        for (const auto& form : valid_forms) {
            EXPECT_TRUE(is_valid_utf8(before + form + filler + filler + filler)) << at;
            EXPECT_TRUE(is_valid_utf8(filler + filler + filler + before + form)) << at;
        }
        for (const auto& fault : faults) {
            EXPECT_FALSE(is_valid_utf8(before + fault + "x" + filler + filler + filler)) << at;
            EXPECT_FALSE(is_valid_utf8(filler + filler + filler + before + fault)) << at;
        }
    }
}

}  // namespace
}  // namespace pv::engine
