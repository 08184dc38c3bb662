// The date-and-time header at the start of a line of a WhatsApp export, read
// as written, before the file's order of day and month is known.
//
// Phones write it in their locale's form. The reader first drops direction
// marks and byte-order marks wherever they stand, makes spaces of every kind
// plain and digits of every script ASCII (through ICU), then reads:
//
//   [ "[" ]  date sep time  |  time sep date   terminator
//
//   date        three numbers with one separator "/", "." or "-" (spaces
//               may follow it, a dot may end the date: "13. 6. 2018."), a
//               year of two or four digits in any position, Buddhist-era
//               years ("2565", "2565 BE"), Japanese era years ("R4/3/18");
//               or a month name with a day and an optional year ("Mar 5",
//               "20 Sep 2013")
//   sep         "," and/or spaces, the Arabic comma, a connector word
//               ("klo", "à")
//   time        hours, ":" or "." and minutes, optional seconds, an
//               optional 12-hour mark after it or before it ("PM", "p. m.",
//               "午後", "오후", "ص")
//   terminator  " - " (or an en dash), "] " after a bracket, ": " (old
//               iPhone exports, "12.07.2017, 22:35:22: Ann: hi"), or a
//               bare space (a "bare" header, see ChatHeader)
//
// What follows the terminator is the rest of the line, byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "android/era_calendar.h"
#include "android/whatsapp_header_words.h"

namespace pv::engine::android {

enum class DateOrder { day_month_year, month_day_year, year_month_day, year_day_month };

struct LocalDateTime {
    int year = 0;  // 0 while a header without a year waits for one
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Kept for every line of a chat until the order is known, so kept small.
struct ChatHeader {
    // A date of numbers: the numbers as written and their digit counts.
    std::int16_t fields[3] = {0, 0, 0};
    std::int8_t digits[3] = {0, 0, 0};
    char separator = 0;  // '/', '.', '-'; 0 for a date with a month name
    // An era written with the year (Japanese "R4") and the field that holds it.
    YearCalendar calendar = YearCalendar::gregorian;
    std::int16_t era = -1;
    std::int8_t era_field = -1;

    // A date with a month name: the folded name (a key of MonthNames), the
    // day, the year (0 when the header has none).
    const std::string* month_key = nullptr;
    std::int8_t named_day = 0;
    std::int16_t named_year = 0;

    std::int8_t hour = 0;  // as written
    std::int8_t minute = 0;
    std::int8_t second = 0;
    bool seconds_written = false;  // "21:54:00"; "21:54" gives the minute only
    Meridiem meridiem = Meridiem::none;

    bool bracketed = false;
    // Nothing but a space between the time and the rest: a header only in
    // files that write all of theirs so, and only before "Name: ".
    bool bare = false;
    // Written the iPhone way (a bracket or the colon terminator): WhatsApp's
    // own lines there start with a left-to-right mark.
    bool iphone_form = false;
    std::string_view rest;  // what follows the terminator

    bool named() const { return month_key != nullptr; }
};

// The header at the start of line, if it has one. Numbers are not checked
// against the calendar here: "31/02/21, 25:61 - Ann: hi" still has a header.
std::optional<ChatHeader> match_chat_header(std::string_view line);

// The header's local date and time with a numeric date read in the given
// order, month names in the given language (MonthNames), a missing year left
// 0. Nothing when the date or the time cannot be real.
std::optional<LocalDateTime> header_date(const ChatHeader& header, DateOrder order,
                                         std::size_t month_language = 0);

// The 24-hour time of the header, nothing when it cannot be real. A 12-hour
// mark after an hour already past 12 ("23:59 PM") is redundant, not wrong.
std::optional<LocalDateTime> header_time(const ChatHeader& header);

bool is_real_date(int year, int month, int day);

}  // namespace pv::engine::android
