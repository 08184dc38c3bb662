// Dates that phones write in another calendar's years, turned into
// Gregorian dates by ICU: Thai phones count Buddhist-era years ("2565",
// "2565 BE"), Japanese ones may count imperial eras ("R4" for Reiwa 4),
// Iranian ones Solar Hijri years ("1401"), Saudi ones Hijri years ("1443").
#pragma once

#include <optional>
#include <string_view>

namespace pv::engine::android {

enum class YearCalendar : unsigned char { gregorian, buddhist, japanese, persian, islamic };

struct GregorianDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// The Japanese era an abbreviation names ("M", "T", "S", "H", "R" as ICU
// abbreviates them), -1 when it names none.
int japanese_era(std::string_view abbreviation);

// True when word is the Buddhist era's name ("BE").
bool is_buddhist_era(std::string_view word);

// The calendar a four-digit year written without an era belongs to: no
// chat is older than 2009, so 1388-1429 can only be Solar Hijri years,
// 1430-1479 Hijri years, 2400 and later Buddhist ones.
YearCalendar calendar_of_year(int year);

// The Gregorian date of a day counted in the calendar (era is ignored
// except for the Japanese calendar); nothing for a day the calendar does
// not have.
std::optional<GregorianDate> to_gregorian(YearCalendar calendar, int era, int year, int month,
                                          int day);

}  // namespace pv::engine::android
