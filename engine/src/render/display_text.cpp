#include "render/display_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

#include "core/utc_time.h"
#include "render/conversation_document.h"

namespace pv::render {
namespace {

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
const char* const kWeekdays[] = {"Thursday", "Friday",  "Saturday", "Sunday",
                                 "Monday",   "Tuesday", "Wednesday"};

struct Civil {
    std::int64_t year;
    unsigned month;  // 1-12
    unsigned day;
    unsigned hour, minute, second;
    std::int64_t days;
};

Civil civil(std::int64_t ms) {
    std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    std::int64_t rest = seconds - days * 86400;
    const pv::engine::CivilDay day = pv::engine::civil_day(days);
    return Civil{day.year,
                 day.month,
                 day.day,
                 static_cast<unsigned>(rest / 3600),
                 static_cast<unsigned>(rest % 3600 / 60),
                 static_cast<unsigned>(rest % 60),
                 days};
}

}  // namespace

std::int64_t utc_day_number(std::int64_t ms) {
    return civil(ms).days;
}

std::string utc_date(std::int64_t ms) {
    Civil c = civil(ms);
    return std::to_string(c.day) + " " + kMonths[c.month - 1] + " " + std::to_string(c.year);
}

std::string utc_time(std::int64_t ms, bool minutes) {
    Civil c = civil(ms);
    char buf[32];
    if (minutes && c.second == 0 && ms % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%02u:%02u UTC", c.hour, c.minute);
    else
        std::snprintf(buf, sizeof buf, "%02u:%02u:%02u UTC", c.hour, c.minute, c.second);
    return buf;
}

std::string utc_date_time(std::int64_t ms, bool minutes) {
    return utc_date(ms) + ", " + utc_time(ms, minutes);
}

std::string utc_day_heading(std::int64_t ms) {
    Civil c = civil(ms);
    std::int64_t wd = c.days % 7;
    if (wd < 0) wd += 7;
    return std::string(kWeekdays[wd]) + ", " + utc_date(ms);
}

std::string count_text(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return count_text(n) + " " + (n == 1 ? one : many);
}

bool has_right_to_left(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {  // ASCII reads left to right or is neutral
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;
        switch (u_charDirection(c)) {
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
            case U_ARABIC_NUMBER:
            case U_RIGHT_TO_LEFT_EMBEDDING:
            case U_RIGHT_TO_LEFT_OVERRIDE:
            case U_RIGHT_TO_LEFT_ISOLATE:
                return true;
            default:
                break;
        }
    }
    return false;
}

std::string line_of_parts(const std::vector<std::string>& parts) {
    bool set_apart = false;
    for (const std::string& part : parts) set_apart = set_apart || has_right_to_left(part);
    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty()) line += "  \u00b7  ";
        line += set_apart ? "\u2068" + part + "\u2069" : part;
    }
    return line;
}

std::string isolated(const std::string& text) {
    return has_right_to_left(text) ? "\u2068" + text + "\u2069" : text;
}

bool is_phone_text(const std::string& text) {
    int digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (text.compare(i, 2, "\u00a0") == 0) {
            ++i;  // a no-break space, as phones write between groups of digits
        } else if (c != '+' && c != ' ' && c != '-' && c != '.' && c != '(' && c != ')') {
            return false;
        }
    }
    return digits >= 3;
}

PersonParts person_parts(const std::string& name, const std::string& number) {
    if (number.empty()) return {name, ""};
    if (name.empty() || name == number || is_phone_text(name)) return {number, ""};
    return {name, " (" + number + ")"};
}

std::string person_text(const std::string& name, const std::string& number) {
    PersonParts parts = person_parts(name, number);
    return parts.tail.empty() ? parts.lead : isolated(parts.lead) + parts.tail;
}

std::string shown_contact_name(const DocumentSummary& summary) {
    return summary.contact_name.empty() ? std::string(kUnknownContact) : summary.contact_name;
}

std::string shown_contact_number(const DocumentSummary& summary) {
    return summary.phone_number_in_source ? summary.contact_phone_number : std::string();
}

std::string file_size_text(std::uint64_t bytes) {
    if (bytes < 1024) return plural(bytes, "byte", "bytes");
    char buf[32];
    double kb = bytes / 1024.0;
    if (kb < 1024) {
        std::snprintf(buf, sizeof buf, kb < 10 ? "%.1f KB" : "%.0f KB", kb);
        return buf;
    }
    double mb = kb / 1024.0;
    if (mb < 1024) {
        std::snprintf(buf, sizeof buf, mb < 10 ? "%.1f MB" : "%.0f MB", mb);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.2f GB", mb / 1024.0);
    return buf;
}

}  // namespace pv::render
