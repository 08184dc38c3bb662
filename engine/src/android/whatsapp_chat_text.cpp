#include "android/whatsapp_chat_text.h"

#include <array>
#include <tuple>

#include "android/export_text.h"
#include "core/utf8.h"

namespace pv::engine::android {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1 to max_digits digits from the front of text.
bool take_number(std::string_view& text, int max_digits, int& value, int& digits) {
    value = 0;
    digits = 0;
    while (!text.empty() && is_digit(text.front()) && digits < max_digits) {
        value = value * 10 + (text.front() - '0');
        ++digits;
        text.remove_prefix(1);
    }
    // A longer run of digits is no date field.
    if (!text.empty() && is_digit(text.front())) return false;
    return digits > 0;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

std::size_t skip_spaces(std::string_view& text) {
    std::size_t count = 0;
    while (std::size_t length = space_length(text)) {
        text.remove_prefix(length);
        ++count;
    }
    return count;
}

enum class Meridiem { none, am, pm };

// "AM", "pm", "a.m.", "p. m." (with any of the spaces), as phones write it.
Meridiem take_meridiem(std::string_view& text) {
    std::string_view probe = text;
    skip_spaces(probe);
    if (probe.empty()) return Meridiem::none;
    const char first = probe.front();
    Meridiem meridiem = Meridiem::none;
    if (first == 'a' || first == 'A') meridiem = Meridiem::am;
    if (first == 'p' || first == 'P') meridiem = Meridiem::pm;
    if (meridiem == Meridiem::none) return Meridiem::none;
    probe.remove_prefix(1);
    take(probe, '.');
    skip_spaces(probe);
    if (probe.empty() || (probe.front() != 'm' && probe.front() != 'M')) return Meridiem::none;
    probe.remove_prefix(1);
    take(probe, '.');
    if (!probe.empty()) {
        const char next = probe.front();
        if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) return Meridiem::none;
    }
    text = probe;
    return meridiem;
}

bool take_terminator(std::string_view& text, bool bracketed) {
    take(text, '.');  // "13:01. - " in some locales
    if (bracketed) {
        skip_spaces(text);
        if (!take(text, ']')) return false;
        skip_spaces(text);
        return true;
    }
    if (skip_spaces(text) == 0) return false;
    if (!take(text, '-')) {
        constexpr std::string_view en_dash = "\xE2\x80\x93";
        if (text.substr(0, en_dash.size()) != en_dash) return false;
        text.remove_prefix(en_dash.size());
    }
    if (text.empty()) return true;
    return skip_spaces(text) > 0;
}

bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

int full_year(int value, int digits) {
    return digits <= 2 ? 2000 + value : value;
}

std::optional<LocalDateTime> make_date(int year, int month, int day, const ChatHeader& header) {
    if (month < 1 || month > 12 || day < 1 || year < 1970 || year > 2200) return std::nullopt;
    if (day > days_in_month(year, month)) return std::nullopt;
    LocalDateTime out;
    out.year = year;
    out.month = month;
    out.day = day;
    out.hour = header.hour;
    out.minute = header.minute;
    out.second = header.second;
    return out;
}

constexpr std::array<DateOrder, 4> kOrderPreference = {
    DateOrder::day_month_year, DateOrder::month_day_year, DateOrder::year_month_day,
    DateOrder::year_day_month};

using DateKey = std::tuple<int, int, int, int, int, int>;

DateKey key_of(const LocalDateTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

constexpr std::array<std::string_view, 4> kEncryptionNotices = {
    "Messages and calls are end-to-end encrypted",
    "Messages to this group are now secured with end-to-end encryption",
    "Messages you send to this group are now secured with end-to-end encryption",
    "Messages you send to this chat and calls are now secured with end-to-end encryption"};

bool is_encryption_notice(std::string_view text) {
    text = strip_leading_marks(text);
    for (std::string_view notice : kEncryptionNotices) {
        if (text.substr(0, notice.size()) == notice) return true;
    }
    return false;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::optional<ChatHeader> match_chat_header(std::string_view line) {
    std::string_view s = strip_leading_marks(line);
    const bool bracketed = take(s, '[');
    ChatHeader header;
    if (!take_number(s, 4, header.fields[0], header.digits[0])) return std::nullopt;
    if (s.empty()) return std::nullopt;
    const char separator = s.front();
    if (separator != '/' && separator != '.' && separator != '-') return std::nullopt;
    s.remove_prefix(1);
    if (!take_number(s, 2, header.fields[1], header.digits[1])) return std::nullopt;
    if (!take(s, separator)) return std::nullopt;
    if (!take_number(s, 4, header.fields[2], header.digits[2])) return std::nullopt;
    // One year per date: two or four digits in front or at the end.
    if (header.digits[0] == 3 || header.digits[2] == 3 ||
        (header.digits[0] > 2 && header.digits[2] > 2)) {
        return std::nullopt;
    }
    take(s, ',');
    if (skip_spaces(s) == 0) return std::nullopt;
    int digits = 0;
    int hour = 0;
    if (!take_number(s, 2, hour, digits)) return std::nullopt;
    if (!take(s, ':')) return std::nullopt;
    int minute = 0;
    if (!take_number(s, 2, minute, digits) || digits != 2) return std::nullopt;
    int second = 0;
    if (!s.empty() && s.front() == ':') {
        s.remove_prefix(1);
        if (!take_number(s, 2, second, digits) || digits != 2) return std::nullopt;
    }
    std::string_view after_time = s;
    Meridiem meridiem = take_meridiem(s);
    if (!take_terminator(s, bracketed)) {
        if (meridiem == Meridiem::none) return std::nullopt;
        s = after_time;
        meridiem = Meridiem::none;
        if (!take_terminator(s, bracketed)) return std::nullopt;
    }
    if (meridiem != Meridiem::none) {
        if (hour > 12) return std::nullopt;
        if (hour == 12) hour = 0;
        if (meridiem == Meridiem::pm) hour += 12;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    header.hour = hour;
    header.minute = minute;
    header.second = second;
    header.rest = s;
    return header;
}

std::optional<LocalDateTime> header_date(const ChatHeader& h, DateOrder order) {
    if (h.digits[0] == 4) {
        auto ymd = make_date(h.fields[0], h.fields[1], h.fields[2], h);
        return ymd ? ymd : make_date(h.fields[0], h.fields[2], h.fields[1], h);
    }
    switch (order) {
        case DateOrder::day_month_year:
            return make_date(full_year(h.fields[2], h.digits[2]), h.fields[1], h.fields[0], h);
        case DateOrder::month_day_year:
            return make_date(full_year(h.fields[2], h.digits[2]), h.fields[0], h.fields[1], h);
        case DateOrder::year_month_day:
            if (h.digits[2] == 4) return std::nullopt;
            return make_date(full_year(h.fields[0], h.digits[0]), h.fields[1], h.fields[2], h);
        case DateOrder::year_day_month:
            if (h.digits[2] == 4) return std::nullopt;
            return make_date(full_year(h.fields[0], h.digits[0]), h.fields[2], h.fields[1], h);
    }
    return std::nullopt;
}

EngineResult<ChatText> parse_chat_text(std::string_view raw) {
    const std::string text = to_valid_utf8(raw);
    const std::vector<std::string_view> lines = split_lines(text);

    std::vector<std::optional<ChatHeader>> headers(lines.size());
    std::size_t header_count = 0;
    bool any_text = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        headers[i] = match_chat_header(lines[i]);
        if (headers[i]) ++header_count;
        if (!strip_trailing_marks(strip_leading_marks(lines[i])).empty()) any_text = true;
    }
    ChatText chat;
    if (header_count == 0) {
        if (!any_text) return chat;
        return fail(source_error("whatsapp_android_export_date_form_unknown",
                                 "no line of the WhatsApp export starts with a known date form"));
    }

    // Most real dates first, then fewest steps backwards, then preference.
    std::size_t best_valid = 0;
    std::size_t best_backwards = 0;
    bool have_best = false;
    for (DateOrder order : kOrderPreference) {
        std::size_t valid = 0;
        std::size_t backwards = 0;
        std::optional<DateKey> previous;
        for (const auto& header : headers) {
            if (!header) continue;
            auto date = header_date(*header, order);
            if (!date) continue;
            ++valid;
            const DateKey key = key_of(*date);
            if (previous && key < *previous) ++backwards;
            previous = key;
        }
        if (!have_best || valid > best_valid ||
            (valid == best_valid && backwards < best_backwards)) {
            have_best = true;
            best_valid = valid;
            best_backwards = backwards;
            chat.order = order;
        }
    }
    if (best_valid == 0) {
        return fail(source_error("whatsapp_android_export_date_form_unknown",
                                 "no header of the WhatsApp export holds a real date"));
    }

    chat.entries.reserve(header_count);
    ChatEntry* current = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<LocalDateTime> date;
        if (headers[i]) date = header_date(*headers[i], chat.order);
        if (!date) {
            if (current) {
                current->text.push_back('\n');
                current->text.append(lines[i]);
            } else if (!strip_trailing_marks(strip_leading_marks(lines[i])).empty()) {
                ++chat.orphan_lines;
            }
            continue;
        }
        ChatEntry entry;
        entry.local = *date;
        entry.line = i + 1;
        const std::string_view rest = headers[i]->rest;
        const std::size_t colon = rest.find(": ");
        std::string_view sender;
        if (colon != std::string_view::npos) {
            sender = strip_trailing_marks(strip_leading_marks(rest.substr(0, colon)));
        }
        if (sender.empty()) {
            entry.kind = ChatEntryKind::system;
            entry.text = std::string(strip_leading_marks(rest));
        } else if (is_encryption_notice(rest.substr(colon + 2))) {
            // Some exports put the chat's own name in front of the notice.
            entry.kind = ChatEntryKind::system;
            entry.text = std::string(strip_leading_marks(rest.substr(colon + 2)));
        } else {
            entry.kind = ChatEntryKind::message;
            entry.sender = std::string(sender);
            entry.text = std::string(rest.substr(colon + 2));
        }
        chat.entries.push_back(std::move(entry));
        current = &chat.entries.back();
    }
    // Trailing blank continuation lines are an artefact of the export.
    for (ChatEntry& entry : chat.entries) {
        while (!entry.text.empty() && (entry.text.back() == '\n' || entry.text.back() == '\r')) {
            entry.text.pop_back();
        }
    }
    return chat;
}

}  // namespace pv::engine::android
