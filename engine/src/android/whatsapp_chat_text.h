// The text of an exported WhatsApp chat, read into entries in local time.
//
// A line that starts with a date-and-time header (whatsapp_header.h) opens an
// entry; every other line continues the entry above it, so a line in a form
// nobody knows never refuses the file. "Name: text" after the header is a
// message from Name ("Name:" alone an empty one); anything else is a system
// line. WhatsApp's own notices are system lines also where an export writes
// the chat's name in front of them (iPhone exports mark them with a
// left-to-right mark), in every language of data/whatsapp_notices.tsv.
//
// Phones write the date in their locale's order, so one header cannot tell
// 03/04/21 apart; the order is decided once for each form of header in the
// file: every candidate order is tried on every header and the one that
// reads most headers as real dates between 2009 and next year wins, then the
// one whose dates least often go backwards, then day-first, month-first,
// year-first in that order.
// A year of four digits in front always means year-month-day (year-day-month
// when the month would be over 12). Two-digit years are 20xx.
//
// Nothing is dropped: a header whose date or time cannot be real (31/02,
// 25:61) still opens its own entry, undated and kept in the file's order;
// dates without a year (old Android "Mar 5, 8:29 PM") take it from the
// entries around them, counting a year on where the dates go back, and from
// the export's own date where the file has no year at all; lines before the
// first header become a system line at the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "android/whatsapp_header.h"
#include "core/engine_error.h"

namespace pv::engine::android {

enum class ChatEntryKind : unsigned char { message, system };

// What a system line is about: the chat (encryption, security code) or a
// group (created, added, left).
enum class SystemKind : unsigned char { notice, group_event };

const char* to_text(SystemKind kind);  // "notice", "group_event"

// One for every message of a chat, so its members are laid out without gaps.
struct ChatEntry {
    std::string sender;  // empty for system lines
    std::string text;    // continuation lines joined with "\n"
    LocalDateTime local;
    std::uint32_t line = 0;  // 1-based line of the header
    ChatEntryKind kind = ChatEntryKind::message;
    SystemKind system_kind = SystemKind::notice;
    bool dated = true;  // false: no real date or time; it belongs after the entry above
    bool year_inferred = false;
    bool seconds_written = false;  // the header gives the time to the second
};

struct ChatText {
    std::vector<ChatEntry> entries;
    DateOrder order = DateOrder::day_month_year;  // of the most common header form
    std::size_t undated = 0;                      // entries without a real date or time
    std::size_t inferred_years = 0;               // entries whose year was not written
    // No entry wrote a year: they were counted back from the export's date.
    bool years_from_export_date = false;
    std::size_t leading_lines = 0;  // lines before the first header
    bool group_events = false;      // a notice only a group has ("created group")
};

struct ChatTextOptions {
    // When the export was made (its file's date), for a chat whose dates
    // never name a year.
    std::optional<LocalDateTime> exported;
};

// Reads a whole chat text (UTF-8, UTF-16 or broken UTF-8, any line ends). A
// text with lines but not one header line, or no header with a real date,
// fails with "whatsapp_android_export_missing".
// Takes the text: one that is valid UTF-8 already is read where it is, not
// copied.
EngineResult<ChatText> parse_chat_text(std::string text, const ChatTextOptions& options = {});

}  // namespace pv::engine::android
