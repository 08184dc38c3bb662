// UTC day texts and millisecond times. Source timestamps become milliseconds
// since 1970-01-01T00:00:00Z; selection days are whole UTC days.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pv::engine {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Seconds between 1970-01-01 and 2001-01-01, the epoch of Apple's dates.
constexpr std::int64_t kAppleEpochOffsetSeconds = 978'307'200;

// A day of the proleptic Gregorian calendar.
struct CivilDay {
    std::int64_t year;
    unsigned month;  // 1-12
    unsigned day;    // 1-31
};

// The calendar day of a count of days since 1970-01-01 (any count: before
// 1970, and years beyond four digits, too).
CivilDay civil_day(std::int64_t days_since_epoch);

// "YYYY-MM-DD" (a real calendar day) as days since 1970-01-01.
std::optional<std::int64_t> parse_day_text(std::string_view text);
std::string day_text(std::int64_t days_since_epoch);
// "YYYY-MM-DDTHH:MM:SS.sssZ".
std::string iso_utc_ms(std::int64_t ms_since_epoch);
// The same appended to out.
void append_iso_utc_ms(std::string& out, std::int64_t ms_since_epoch);
std::int64_t floor_div(std::int64_t a, std::int64_t b);

}  // namespace pv::engine
