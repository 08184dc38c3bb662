// The text of an exported WhatsApp chat, read into entries in local time.
//
// A line that starts with a date-and-time header opens an entry; every other
// line continues the entry above it. A header followed by "Name: " opens a
// message from Name, any other header a system line (encryption notices,
// "created group", "added", "left"); the end-to-end encryption notice is a
// system line also where an export writes the chat's name in front of it. Lines before the first header belong to
// no entry and are dropped (counted in `orphan_lines`).
//
// Phones write the date in their locale's order, so one header cannot tell
// 03/04/21 apart; the order is decided once for the whole file: every
// candidate order is tried on every header and the one that reads most
// headers as real dates wins, then the one whose dates least often go
// backwards, then day-first, month-first, year-first in that order. A year
// of four digits in front always means year-month-day (year-day-month when
// the month would be over 12). Two-digit years are 20xx. A header whose date
// is impossible in the chosen order is read as an ordinary text line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_error.h"

namespace pv::engine::android {

enum class DateOrder { day_month_year, month_day_year, year_month_day, year_day_month };

struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

enum class ChatEntryKind { message, system };

struct ChatEntry {
    ChatEntryKind kind = ChatEntryKind::message;
    LocalDateTime local;
    std::string sender;    // empty for system lines
    std::string text;      // continuation lines joined with "\n"
    std::size_t line = 0;  // 1-based line of the header
};

struct ChatText {
    std::vector<ChatEntry> entries;
    DateOrder order = DateOrder::day_month_year;
    std::size_t orphan_lines = 0;
};

// The header fields of one line as written, before the date order is known.
struct ChatHeader {
    int fields[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::string_view rest;  // what follows the header
};

// The header at the start of line, if it has one.
std::optional<ChatHeader> match_chat_header(std::string_view line);

// The header's date in the given order, or nothing when it is no real date.
std::optional<LocalDateTime> header_date(const ChatHeader& header, DateOrder order);

// Reads a whole chat text. Invalid UTF-8 is repaired first. A text with
// lines but not one header line fails with
// "whatsapp_android_export_date_form_unknown".
EngineResult<ChatText> parse_chat_text(std::string_view text);

}  // namespace pv::engine::android
