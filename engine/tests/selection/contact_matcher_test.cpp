// The contact matcher on numbers as phones of some regions store them: any
// script's digits are the digits libphonenumber reads.
#include "selection/contact_matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "selection/numbers_in_other_digits.h"

namespace pv::engine {
namespace {

using namespace testing;

TEST(ContactMatcher, her_number_in_any_digits_is_hers_and_others_stay_others) {
    auto contact = ContactMatcher::create("+14155550100");
    ASSERT_TRUE(contact.ok());
    struct Case {
        std::string handle;
        bool hers;
        const char* key;
    };
    const Case cases[] = {
        // full-width, with the full-width plus and punctuation
        {kHerFullWidth, true, "+14155550100"},
        {"\xEF\xBC\x88\xEF\xBC\x94\xEF\xBC\x91\xEF\xBC\x95\xEF\xBC\x89\xE3\x80\x80\xEF\xBC\x95\xEF"
         "\xBC\x95\xEF\xBC\x95\xEF\xBC\x8D\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90",
         true, "+14155550100"},
        // Arabic-Indic, Extended Arabic-Indic (Persian, Urdu), Devanagari, Bengali, Thai
        {kHerArabicIndic, true, "+14155550100"},
        {"\xDB\xB4\xDB\xB1\xDB\xB5\xDB\xB5\xDB\xB5\xDB\xB5\xDB\xB0\xDB\xB1\xDB\xB0\xDB\xB0", true,
         "+14155550100"},
        {kHerDevanagari, true, "+14155550100"},
        {"\xE0\xA7\xA7\xE0\xA7\xAA\xE0\xA7\xA7\xE0\xA7\xAB\xE0\xA7\xAB\xE0\xA7\xAB\xE0\xA7\xAB\xE0"
         "\xA7\xA6\xE0\xA7\xA7\xE0\xA7\xA6\xE0\xA7\xA6",
         true, "+14155550100"},
        {"\xE0\xB9\x94\xE0\xB9\x91\xE0\xB9\x95-\xE0\xB9\x95\xE0\xB9\x95\xE0\xB9\x95-"
         "\xE0\xB9\x90\xE0\xB9\x91\xE0\xB9\x90\xE0\xB9\x90",
         true, "+14155550100"},
        // digits of two scripts in one number
        {"+1 415 \xD9\xA5\xD9\xA5\xD9\xA5 \xD9\xA0\xD9\xA1\xD9\xA0\xD9\xA0", true, "+14155550100"},
        // another person in the same digits: her own key, never hers
        {kOtherFullWidth, false, "+14155550199"},
        {kOtherArabicIndic, false, "+14155550199"},
        {"\xDB\xB0\xDB\xB1\xDB\xB0\xDB\xB0", false, "+10100"},  // only her last digits
        // a short code in Arabic-Indic digits is the same short code
        {"\xD9\xA2\xD9\xA2\xD9\xA3\xD9\xA9\xD9\xA5", false, "+122395"},
    };
    for (const Case& c : cases) {
        const auto person = contact->identify(c.handle);
        EXPECT_EQ(person.is_contact, c.hers) << c.handle;
        EXPECT_EQ(contact->matches(c.handle), c.hers) << c.handle;
        EXPECT_EQ(person.key, c.key) << c.handle;
    }
    EXPECT_EQ(contact->identify("22395").key, "+122395");
}

}  // namespace
}  // namespace pv::engine
