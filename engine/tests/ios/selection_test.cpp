// The person, the days and the attachment names every source shares.
#include <gtest/gtest.h>

#include "core/utc_time.h"
#include "ios/apple_time.h"
#include "selection/contact_matcher.h"
#include "selection/date_range.h"
#include "stage/attachment_name.h"

namespace pv::engine {
namespace {

TEST(ContactMatcher, matches_numbers_never_substrings) {
    auto matcher = ContactMatcher::create("+14155550100");
    ASSERT_TRUE(matcher.ok());
    struct Case {
        const char* handle;
        bool matches;
    };
    const Case cases[] = {
        {"+14155550100", true},    {"+1 (415) 555-0100", true},   {"(415) 555-0100", true},
        {"4155550100", true},      {"14155550100", true},         {"+14155550101", false},
        {"555-0100", false},        // only the tail of the number
        {"+4414155550100", false},  // the number inside a longer one
        {"+141555501000", false},  {"person@example.com", false}, {"", false},
        {"apple", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matcher->matches(c.handle), c.matches) << c.handle;
    }
    auto uk = ContactMatcher::create("+447700900123");
    ASSERT_TRUE(uk.ok());
    EXPECT_TRUE(uk->matches("07700 900123"));
    EXPECT_FALSE(uk->matches("+17700900123"));
    for (const char* bad : {"", "4155550100", "+1", "hello", "+999999"}) {
        EXPECT_FALSE(ContactMatcher::create(bad).ok()) << bad;
    }
}

TEST(DateRange, whole_utc_days_inclusive) {
    auto range = DateRange::parse(std::string("2024-02-28"), std::string("2024-02-29"));
    ASSERT_TRUE(range.ok());
    std::int64_t start = *parse_day_text("2024-02-28") * kMsPerDay;
    std::int64_t end = *parse_day_text("2024-03-01") * kMsPerDay - 1;
    EXPECT_FALSE(range->contains(start - 1));
    EXPECT_TRUE(range->contains(start));
    EXPECT_TRUE(range->contains(end));
    EXPECT_FALSE(range->contains(end + 1));
    auto open = DateRange::parse(std::nullopt, std::string(""));
    ASSERT_TRUE(open.ok());
    EXPECT_TRUE(open->contains(0));
    struct Bad {
        const char* start;
        const char* end;
    };
    const Bad bad[] = {{"2024-02-30", ""}, {"2023-02-29", ""},           {"2024-1-01", ""},
                       {"", "24-01-01"},   {"2024-03-02", "2024-03-01"}, {"2024-13-01", ""}};
    for (const auto& b : bad) {
        EXPECT_FALSE(DateRange::parse(std::string(b.start), std::string(b.end)).ok())
            << b.start << " " << b.end;
    }
}

TEST(AppleTime, seconds_and_nanoseconds_give_the_same_moment) {
    std::int64_t ms = 1'700'000'000'000;
    std::int64_t since_2001 = ms / 1000 - kAppleEpochOffsetSeconds;
    EXPECT_EQ(ios::apple_time_to_utc_ms(since_2001), ms);
    EXPECT_EQ(ios::apple_time_to_utc_ms(since_2001 * 1'000'000'000), ms);
    EXPECT_EQ(ios::apple_time_to_utc_ms(0), kAppleEpochOffsetSeconds * 1000);
}

TEST(AttachmentName, normalised_extensions) {
    struct Case {
        const char* name;
        const char* mime;
        const char* extension;
    };
    const Case cases[] = {
        {"IMG_0001.HEIC", "image/heic", "heic"},
        {"photo.JPEG", "", "jpg"},
        {"noext", "image/png", "png"},
        {"weird.ext-with-dash", "video/quicktime", "mov"},
        {"archive.verylongextension", "", "bin"},
        {"", "", "bin"},
        {"dir.d/file", "audio/amr", "amr"},
        {"voice.opus", "audio/ogg", "opus"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalised_extension(c.name, c.mime), c.extension) << c.name;
    }
    std::string hex(64, 'a');
    EXPECT_TRUE(is_staged_attachment_name(hex + ".jpg"));
    EXPECT_FALSE(is_staged_attachment_name(hex + ".JPG"));
    EXPECT_FALSE(is_staged_attachment_name(hex.substr(1) + ".jpg"));
    EXPECT_FALSE(is_staged_attachment_name(hex + ".abcdefghijk"));
}

}  // namespace
}  // namespace pv::engine
