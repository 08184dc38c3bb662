// Wall-clock times of exports turned into UTC, around DST changes.
#include "android/local_time_zone.h"

#include <gtest/gtest.h>

#include "core/utc_time.h"

namespace pv::engine::android {
namespace {

struct Case {
    const char* zone;
    LocalDateTime local;
    const char* utc;
};

TEST(LocalTimeZone, gap_moves_forward_and_repeated_hour_takes_the_first) {
    const Case cases[] = {
        {"Europe/Berlin", {2021, 3, 28, 1, 59, 0}, "2021-03-28T00:59:00.000Z"},
        {"Europe/Berlin", {2021, 3, 28, 2, 30, 0}, "2021-03-28T01:30:00.000Z"},  // gap
        {"Europe/Berlin", {2021, 3, 28, 3, 0, 0}, "2021-03-28T01:00:00.000Z"},
        {"Europe/Berlin", {2021, 10, 31, 2, 30, 0}, "2021-10-31T00:30:00.000Z"},  // repeated
        {"Europe/Berlin", {2021, 10, 31, 3, 0, 0}, "2021-10-31T02:00:00.000Z"},
        {"America/New_York", {2021, 3, 14, 2, 30, 0}, "2021-03-14T07:30:00.000Z"},  // gap
        {"America/New_York", {2021, 11, 7, 1, 30, 0}, "2021-11-07T05:30:00.000Z"},  // repeated
        {"America/New_York", {2021, 7, 1, 12, 0, 0}, "2021-07-01T16:00:00.000Z"},
        {"UTC", {2020, 2, 29, 23, 59, 59}, "2020-02-29T23:59:59.000Z"},
    };
    for (const Case& c : cases) {
        auto zone = LocalTimeZone::locate(c.zone);
        ASSERT_TRUE(zone.ok()) << c.zone;
        EXPECT_EQ(iso_utc_ms(zone->to_utc_ms(c.local, std::nullopt)), c.utc) << c.zone;
    }
}

TEST(LocalTimeZone, repeated_hour_keeps_a_chat_in_order) {
    auto zone = LocalTimeZone::locate("Europe/Berlin");
    ASSERT_TRUE(zone.ok());
    // 02:50 CEST, then 02:10 after the clocks went back: the second pass.
    const std::int64_t first = zone->to_utc_ms({2021, 10, 31, 2, 50, 0}, std::nullopt);
    const std::int64_t second = zone->to_utc_ms({2021, 10, 31, 2, 10, 0}, first);
    EXPECT_EQ(iso_utc_ms(first), "2021-10-31T00:50:00.000Z");
    EXPECT_EQ(iso_utc_ms(second), "2021-10-31T01:10:00.000Z");
}

TEST(LocalTimeZone, unknown_zone_is_a_request_error) {
    for (const char* name : {"Mars/Olympus", "", "../../etc/passwd", "europe/berlin"}) {
        auto zone = LocalTimeZone::locate(name);
        ASSERT_FALSE(zone.ok()) << name;
        EXPECT_EQ(zone.error().code, "python_request_invalid");
        EXPECT_EQ(zone.error().failure_class, FailureClass::request);
    }
}

}  // namespace
}  // namespace pv::engine::android
