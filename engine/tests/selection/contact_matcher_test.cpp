// The contact matcher against libphonenumber itself: whatever the matcher
// answers without reading a text whole (digits put in ASCII first, a text
// read as its digits alone, a text turned away before any parse, a text
// with more digits than a number) is what libphonenumber says of it.
#include "selection/contact_matcher.h"

#include <gtest/gtest.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "selection/numbers_in_other_digits.h"

namespace pv::engine {
namespace {

using namespace testing;
using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

PhoneNumberUtil& util() {
    return *PhoneNumberUtil::GetInstance();
}

// What libphonenumber alone says of a handle: hers (the matcher's rule:
// exact or national-number match under her region), and the E.164 of the
// number it reads, or nothing when it reads none.
struct Reading {
    bool hers = false;
    std::string e164;  // empty: no number
};

Reading read_by_libphonenumber(const ContactMatcher& contact, const std::string& handle) {
    PhoneNumber her;
    PhoneNumber other;
    Reading reading;
    if (util().Parse(contact.e164(), "ZZ", &her) != PhoneNumberUtil::NO_PARSING_ERROR ||
        util().Parse(handle, contact.region(), &other) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return reading;
    }
    const auto match = util().IsNumberMatch(her, other);
    reading.hers = match == PhoneNumberUtil::EXACT_MATCH || match == PhoneNumberUtil::NSN_MATCH;
    util().Format(other, PhoneNumberUtil::E164, &reading.e164);
    if (other.has_extension() && !other.extension().empty()) {
        reading.e164 += ";ext=" + other.extension();
    }
    return reading;
}

// A text that reads as no number is named by its digits (in ASCII, a "+"
// before them kept) when it has three or more, else by itself in lower case.
std::string key_of_no_number(const std::string& handle) {
    std::string digits = handle;
    util().NormalizeDigitsOnly(&digits);
    if (handle.find('@') != std::string::npos || digits.size() < 3) {
        std::string lower = handle;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }
    std::size_t plus = std::min(handle.find('+'), handle.find("\xEF\xBC\x8B"));
    std::string before = handle.substr(0, plus);
    util().NormalizeDigitsOnly(&before);
    return (plus != std::string::npos && before.empty() ? "+" : "") + digits;
}

void expect_same_answer(const ContactMatcher& contact, const std::string& handle) {
    const Reading reading = read_by_libphonenumber(contact, handle);
    const ContactMatcher::Person person = contact.identify(handle);
    EXPECT_EQ(person.is_contact, reading.hers) << contact.e164() << " / " << handle;
    EXPECT_EQ(contact.matches(handle), reading.hers) << contact.e164() << " / " << handle;
    if (reading.hers) {
        EXPECT_EQ(person.key, contact.e164()) << handle;
    } else if (!reading.e164.empty()) {
        EXPECT_EQ(person.key, reading.e164) << contact.e164() << " / " << handle;
    } else {
        EXPECT_EQ(person.key, key_of_no_number(handle)) << handle;
    }
}

// The text with each digit as libphonenumber normalises it (any script's
// decimal digit, in ASCII) and the full-width plus as "+": what the matcher
// reads, where libphonenumber alone would drop such digits from a vanity
// number and keep them in an extension as they stand.
std::string in_ascii_digits(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string one = text.substr(i, length);
        i += length;
        std::string digit = one;
        util().NormalizeDigitsOnly(&digit);
        out += digit.size() == 1 ? digit : one == "\xEF\xBC\x8B" ? "+" : one;
    }
    return out;
}

std::string repeated(const std::string& unit, std::size_t length) {
    std::string out;
    while (out.size() + unit.size() <= length) out += unit;
    return out;
}

TEST(ContactMatcher, every_form_gets_libphonenumbers_own_answer) {
    auto contact = ContactMatcher::create("+14155550100");
    ASSERT_TRUE(contact.ok());
    const std::vector<std::string> forms = {
        // national, E.164, spaced, punctuated
        "4155550100",
        "(415) 555-0100",
        "1 415 555 0100",
        "+14155550100",
        "+1 415 555 0100",
        "+1-415-555-0100",
        "+1.415.555.0100",
        "+1 (415) 555-0100",
        "001 415 555 0100",
        "011 1 415 555 0100",
        "+1  415   555    0100",
        " ( +1 ) 415 - 555 - 0100 ",
        "+1\xC2\xA0"
        "415\xC2\xA0"
        "555\xC2\xA0"
        "0100",
        "+1\xE2\x80\x91"
        "415\xE2\x80\x91"
        "5550100",
        "[415] 555.0100",
        "+1 415 555 0100!",
        "+1/415/555/0100",
        "415~555~0100",
        // other people, near misses, her number inside a longer one
        "+14155550101",
        "(415) 555-0199",
        "+442079460100",
        "555-0100",
        "+4414155550100",
        "+141555501000",
        "4155550100 4155550100",
        "24155550100",
        // vanity letters
        "1-800-FLOWERS",
        "1-800-356-9377",
        "+1 415 555 01OO",
        "415-JKL-0100",
        "415 555 O1OO",
        "+1 415 KKK 0100",
        // extensions and their markers
        "+1 415 555 0100 ext. 12",
        "+1 415 555 0100 x12",
        "+1 415 555 0100;ext=12",
        "(415) 555-0100 #12",
        "415-555-0100 - 12#",
        "+14155550100,,12",
        "+14155550100,12",
        "+14155550100;12",
        "+1 415 555 0100 extension 12345",
        "(415) 555-0100 (mobile)",
        // RFC 3966 and second numbers
        "tel:+1-415-555-0100",
        "tel:415-555-0100;phone-context=+1",
        "tel:0100;phone-context=+1415555",
        "tel:+14155550100;isub=12",
        "415-555-0100 / x 5550199",
        "+1 415 555 0199 \\ x 0100",
        // e-mail addresses, short codes, names, empty
        "person@example.com",
        "4155550100@example.com",
        "22395",
        "33733",
        "AMAZON",
        "VERIFY-ME",
        "",
        "+",
        "+1",
        "Anna Smith",
        // her number and others in other digits
        kHerFullWidth,
        kHerArabicIndic,
        kHerPersianNational,
        kHerDevanagari,
        kOtherArabicIndic,
        // long texts: digits, spaced, punctuated, lettered, marked
        std::string(40, '7'),
        std::string(64, '7'),
        std::string(65, '7'),
        std::string(249, '7'),
        "+" + std::string(249, '4'),
        repeated("41 ", 249),
        repeated("+1(4)-5.", 249),
        "+14155550100" + std::string(200, ' '),
        "+1415555010" + std::string(200, ' ') + "0",
        std::string(200, ' ') + "+14155550100",
        repeated("1-800-FLOWERS ", 249),
        repeated("1 ext ", 249),
        repeated("12x", 249),
        "+14155550100" + repeated("0100", 200),
    };
    for (const std::string& form : forms) expect_same_answer(*contact, form);
}

// Texts made of her number's digits and another's, with prefixes, noise
// digits, punctuation, letters and extension marks between and around them:
// the quick answers and libphonenumber's reading of the text in ASCII digits
// agree on each.
TEST(ContactMatcher, mixed_texts_get_libphonenumbers_own_answer) {
    auto contact = ContactMatcher::create("+14155550100");
    ASSERT_TRUE(contact.ok());
    const std::vector<std::string> pieces = {"+",
                                             "1",
                                             "001",
                                             "011",
                                             "415",
                                             "555",
                                             "0100",
                                             "0199",
                                             "7",
                                             "42",
                                             " ",
                                             "-",
                                             ".",
                                             "(",
                                             ")",
                                             "\xC2\xA0",
                                             "\xE2\x80\x90",
                                             "\xEF\xBC\x8D",
                                             "\xE3\x80\x80",
                                             "x",
                                             "ext",
                                             "#",
                                             ",",
                                             ";",
                                             "~",
                                             "/",
                                             "*",
                                             "a",
                                             "FLOWERS",
                                             "tel:",
                                             "\xD9\xA5",
                                             "\xEF\xBC\x90"};
    std::mt19937 random(20240301);
    int numbers = 0;
    int hers = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        const std::size_t count = 2 + random() % 12;
        // Her whole number somewhere in every other text.
        const std::size_t at = i % 2 == 0 ? random() % count : count;
        for (std::size_t k = 0; k < count; ++k) {
            text += k == at ? "4155550100" : pieces[random() % pieces.size()];
        }
        const std::string ascii = in_ascii_digits(text);
        std::string digits = ascii;
        util().NormalizeDigitsOnly(&digits);
        if (text.size() > kMaxWrittenNumberLength || digits.size() < 3) continue;
        const Reading reading = read_by_libphonenumber(*contact, ascii);
        const ContactMatcher::Person person = contact->identify(text);
        EXPECT_EQ(person.is_contact, reading.hers) << text;
        EXPECT_EQ(contact->matches(text), reading.hers) << text;
        if (!reading.e164.empty()) {
            EXPECT_EQ(person.key, reading.hers ? contact->e164() : reading.e164) << text;
        }
        numbers += !reading.e164.empty();
        hers += reading.hers;
    }
    EXPECT_GT(numbers, 400);
    EXPECT_GT(hers, 100);
}

// Her number written every way libphonenumber writes numbers, in every
// region it knows, and shortened to what is dialled locally: nothing it
// calls hers is turned away before it is read.
TEST(ContactMatcher, no_region_loses_her_number_to_the_quick_rejection) {
    std::set<std::string> regions;
    util().GetSupportedRegions(&regions);
    int checked = 0;
    for (const std::string& region : regions) {
        for (auto type : {PhoneNumberUtil::MOBILE, PhoneNumberUtil::FIXED_LINE}) {
            PhoneNumber example;
            if (!util().GetExampleNumberForType(region, type, &example)) continue;
            std::string e164;
            util().Format(example, PhoneNumberUtil::E164, &e164);
            auto contact = ContactMatcher::create(e164);
            if (!contact.ok()) continue;
            std::vector<std::string> forms;
            for (auto format : {PhoneNumberUtil::E164, PhoneNumberUtil::INTERNATIONAL,
                                PhoneNumberUtil::NATIONAL, PhoneNumberUtil::RFC3966}) {
                std::string text;
                util().Format(example, format, &text);
                forms.push_back(text);
            }
            for (const char* carrier : {"12", "15"}) {
                std::string text;
                util().FormatNationalNumberWithCarrierCode(example, carrier, &text);
                forms.push_back(text);
            }
            for (const char* from : {"US", "GB", "DE"}) {
                std::string text;
                util().FormatOutOfCountryCallingNumber(example, from, &text);
                forms.push_back(text);
            }
            std::string national;
            util().GetNationalSignificantNumber(example, &national);
            for (std::size_t cut = 1; cut + 4 <= national.size(); ++cut) {
                forms.push_back(national.substr(cut));
            }
            for (const std::string& form : forms) {
                const Reading reading = read_by_libphonenumber(*contact, form);
                EXPECT_EQ(contact->matches(form), reading.hers) << e164 << " / " << form;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 3000);
}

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

TEST(ContactMatcher, text_no_number_is_written_in_is_none_whatever_it_starts_with) {
    auto contact = ContactMatcher::create("+14155550100");
    ASSERT_TRUE(contact.ok());
    // libphonenumber reads a number from the start of these and drops or
    // keeps the rest (a second number after "/ x", punctuation at the end, an
    // extension no one dials); none is a number a source writes, and each
    // would cost it many ordinary readings.
    const std::vector<std::string> texts = {
        "+1 415 555 0100 / x" + std::string(80, '9'),
        "+1 415 555 0100" + repeated(" ~", 120),
        "+1 415 555 0100 " + repeated("/", 60),
        "+1 415 555 0100 extension 12345678901234567890",
    };
    for (const std::string& text : texts) {
        EXPECT_FALSE(read_by_libphonenumber(*contact, text).e164.empty()) << text;
        const auto person = contact->identify(text);
        EXPECT_FALSE(person.is_contact) << text;
        EXPECT_FALSE(contact->matches(text)) << text;
        EXPECT_EQ(person.key, key_of_no_number(text)) << text;
    }
}

}  // namespace
}  // namespace pv::engine
