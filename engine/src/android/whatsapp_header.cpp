#include "android/whatsapp_header.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

#include "android/export_text.h"
#include "android/month_names.h"

namespace pv::engine::android {
namespace {

// The front of a line as the grammar reads it: marks dropped, spaces plain,
// digits ASCII, the Arabic comma a comma, dashes a hyphen. end[i] is the
// offset in the line just past the character that gave byte i.
class HeaderText {
  public:
    HeaderText(std::string_view line, std::size_t max_code_points) {
        std::size_t i = 0;
        std::size_t code_points = 0;
        while (i < line.size() && code_points < max_code_points && size_ + 4 <= kCapacity) {
            ++code_points;
            const auto byte = static_cast<unsigned char>(line[i]);
            if (byte < 0x80) {
                ++i;
                push(byte == '\t' ? ' ' : static_cast<char>(byte), i);
                continue;
            }
            if (byte >= 0xC2 && byte <= 0xDF && i + 1 < line.size() &&
                (static_cast<unsigned char>(line[i + 1]) & 0xC0) == 0x80) {
                // Two bytes (Latin, Greek, Cyrillic, Hebrew, Arabic): only a
                // few of these characters are read as anything but themselves.
                const char32_t c = (static_cast<char32_t>(byte & 0x1F) << 6) |
                                   (static_cast<unsigned char>(line[i + 1]) & 0x3F);
                if (!read_as_other(c)) {
                    push(line[i], i + 2);
                    push(line[i + 1], i + 2);
                    i += 2;
                    continue;
                }
            }
            int32_t next = static_cast<int32_t>(i);
            UChar32 c = 0;
            U8_NEXT(line.data(), next, static_cast<int32_t>(line.size()), c);
            const std::size_t start = i;
            i = static_cast<std::size_t>(next);
            if (c < 0) {
                push('\x7F', i);  // a broken byte: no header character
                continue;
            }
            if (is_direction_mark(static_cast<char32_t>(c))) continue;
            if (c == 0x00A0 || c == 0x2007 || c == 0x2009 || c == 0x202F || c == 0x3000) {
                push(' ', i);
            } else if (c == 0x060C || c == 0xFF0C) {
                push(',', i);
            } else if (c == 0x2013 || c == 0x2012) {
                push('-', i);
            } else if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
                push(static_cast<char>('0' + u_charDigitValue(c)), i);
            } else {
                for (std::size_t b = start; b < i; ++b) push(line[b], i);
            }
        }
        truncated_ = i < line.size();
    }

    std::string_view text() const { return {bytes_.data(), size_}; }
    std::size_t end_offset(std::size_t normalized) const { return ends_[normalized - 1]; }
    bool truncated() const { return truncated_; }

  private:
    static constexpr std::size_t kCapacity = 256;
    // A character of two bytes that is read as another or not at all: the
    // no-break space, the Arabic comma, the Arabic letter mark and the
    // digits of the Arabic, Persian and N'Ko scripts.
    static bool read_as_other(char32_t c) {
        return c == 0x00A0 || c == 0x060C || c == 0x061C || (c >= 0x0660 && c <= 0x0669) ||
               (c >= 0x06F0 && c <= 0x06F9) || (c >= 0x07C0 && c <= 0x07C9);
    }
    void push(char c, std::size_t end) {
        bytes_[size_] = c;
        ends_[size_] = static_cast<std::uint16_t>(end);
        ++size_;
    }
    // Only what push() wrote is read.
    std::array<char, kCapacity> bytes_;
    std::array<std::uint16_t, kCapacity> ends_;
    std::size_t size_ = 0;
    bool truncated_ = false;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A header's time is never far from the start of its line; lines without
// one (most continuation lines) are passed over before any parsing.
bool has_time_shape(std::string_view s) {
    for (std::size_t i = 0; i + 3 < s.size(); ++i) {
        if (is_digit(s[i]) && (s[i + 1] == ':' || s[i + 1] == '.') && is_digit(s[i + 2]) &&
            is_digit(s[i + 3])) {
            return true;
        }
    }
    return false;
}

class Reader {
  public:
    Reader(std::string_view s, bool truncated) : s_(s), truncated_(truncated) {}

    std::size_t pos() const { return p_; }
    void seek(std::size_t p) { p_ = p; }
    bool done() const { return p_ >= s_.size(); }
    // The end of the line itself, not of the part that was read.
    bool at_line_end() const { return done() && !truncated_; }
    char peek(std::size_t ahead = 0) const {
        return p_ + ahead < s_.size() ? s_[p_ + ahead] : '\0';
    }
    std::string_view tail() const { return s_.substr(std::min(p_, s_.size())); }
    void skip(std::size_t n) { p_ += n; }

    bool take(char c) {
        if (peek() != c || done()) return false;
        ++p_;
        return true;
    }
    std::size_t spaces() {
        std::size_t n = 0;
        while (!done() && s_[p_] == ' ') {
            ++p_;
            ++n;
        }
        return n;
    }
    // 1 to max_digits digits that no further digit follows.
    template <typename Value, typename Digits>
    bool number(int max_digits, Value& value_out, Digits& digits_out) {
        int value = 0;
        int digits = 0;
        const bool ok = read_number(max_digits, value, digits);
        if (ok) {
            value_out = static_cast<Value>(value);
            digits_out = static_cast<Digits>(digits);
        }
        return ok;
    }
    bool read_number(int max_digits, int& value, int& digits) {
        const std::size_t start = p_;
        value = 0;
        digits = 0;
        while (!done() && is_digit(s_[p_]) && digits < max_digits) {
            value = value * 10 + (s_[p_] - '0');
            ++digits;
            ++p_;
        }
        if (digits == 0 || (!done() && is_digit(s_[p_]))) {
            p_ = start;
            return false;
        }
        return true;
    }
    // A word of letters (any script) with an optional final dot.
    std::string_view word() {
        const std::size_t start = p_;
        while (!done()) {
            const char c = s_[p_];
            const bool letter =
                is_ascii_letter(c) || (static_cast<unsigned char>(c) >= 0x80 && c != '\x7F');
            if (!letter) break;
            ++p_;
        }
        if (p_ == start) return {};
        if (peek() == '.') ++p_;
        return s_.substr(start, p_ - start);
    }

  private:
    std::string_view s_;
    bool truncated_ = false;
    std::size_t p_ = 0;
};

bool numeric_date(Reader& r, ChatHeader& h) {
    const std::size_t start = r.pos();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            const char c = r.peek();
            if (i == 1 && (c == '/' || c == '.' || c == '-')) h.separator = c;
            if (c != h.separator || h.separator == 0 || !r.take(c)) {
                r.seek(start);
                return false;
            }
            r.spaces();
        }
        // "R4": a Japanese era's letter in front of its year.
        if (is_ascii_letter(r.peek()) && is_digit(r.peek(1))) {
            const int era = japanese_era(std::string(1, r.peek()));
            if (era < 0 || h.era_field >= 0) {
                r.seek(start);
                return false;
            }
            h.calendar = YearCalendar::japanese;
            h.era = static_cast<std::int16_t>(era);
            h.era_field = static_cast<std::int8_t>(i);
            r.skip(1);
        }
        if (!r.number(4, h.fields[i], h.digits[i])) {
            r.seek(start);
            return false;
        }
    }
    int four = 0;
    for (int i = 0; i < 3; ++i) {
        if (h.digits[i] == 3) return false;
        if (h.digits[i] == 4) ++four;
    }
    if (four > 1 || (h.era_field >= 0 && (four > 0 || h.digits[h.era_field] > 2))) return false;
    // "13. 6. 2018."; a dot after other dates too ("5/19/20. 6:49 PM")
    if (h.separator == '.' || (r.peek() == '.' && r.peek(1) == ' ')) r.take('.');
    // "2565 BE"
    const std::size_t before_era = r.pos();
    if (r.spaces() > 0) {
        std::string_view word = r.word();
        if (word.empty() || !is_buddhist_era(word)) {
            r.seek(before_era);
        } else {
            h.calendar = YearCalendar::buddhist;
        }
    }
    return true;
}

// A four-digit year that is not the hour of the time after it.
bool year_after(Reader& r, std::int16_t& year) {
    const std::size_t start = r.pos();
    r.take(',');
    r.spaces();
    int digits = 0;
    if (r.number(4, year, digits) && digits == 4 && r.peek() != ':' && r.peek() != '.') return true;
    r.seek(start);
    year = 0;
    return false;
}

bool month_word(Reader& r, ChatHeader& h) {
    const std::size_t start = r.pos();
    std::string_view word = r.word();
    if (word.empty() || word.size() > 40) {
        r.seek(start);
        return false;
    }
    const std::string* key = MonthNames::instance().stored_key(MonthNames::key_of(word));
    if (!key) {
        r.seek(start);
        return false;
    }
    h.month_key = key;
    return true;
}

// "Mar 5", "Mar 5, 2013", "20 Sep 2013", "5. März 2013", "2013 Sep 20".
bool named_date(Reader& r, ChatHeader& h) {
    const std::size_t start = r.pos();
    int value = 0;
    int digits = 0;
    if (is_ascii_letter(r.peek()) || static_cast<unsigned char>(r.peek()) >= 0x80) {
        // The shape first: most lines that start with a word are no date,
        // and the month names are only read in when one may be.
        r.word();
        const bool shaped = r.spaces() > 0 && is_digit(r.peek());
        r.seek(start);
        if (shaped && month_word(r, h) && r.spaces() > 0 && r.number(2, value, digits)) {
            h.named_day = static_cast<std::int8_t>(value);
            year_after(r, h.named_year);
            return true;
        }
    } else if (r.number(4, value, digits)) {
        if (digits == 4) {  // year first
            h.named_year = static_cast<std::int16_t>(value);
            if (r.spaces() > 0 && month_word(r, h) && r.spaces() > 0 &&
                r.number(2, value, digits)) {
                h.named_day = static_cast<std::int8_t>(value);
                return true;
            }
        } else if (digits <= 2) {
            h.named_day = static_cast<std::int8_t>(value);
            r.take('.');
            if (r.spaces() > 0 && month_word(r, h)) {
                const std::size_t before_year = r.pos();
                if (r.spaces() == 0 || !year_after(r, h.named_year)) r.seek(before_year);
                return true;
            }
        }
    }
    r.seek(start);
    h.month_key = nullptr;
    h.named_day = 0;
    h.named_year = 0;
    return false;
}

bool date(Reader& r, ChatHeader& h) {
    const ChatHeader clean = h;
    if (numeric_date(r, h)) return true;
    h = clean;
    if (named_date(r, h)) {
        h.separator = 0;
        return h.month_key != nullptr;
    }
    h = clean;
    return false;
}

bool time(Reader& r, ChatHeader& h) {
    const std::size_t start = r.pos();
    const HeaderWords& words = HeaderWords::instance();
    // "午後9:41", "오후 9:41"
    Meridiem before = Meridiem::none;
    if (!is_digit(r.peek())) {
        const std::size_t length = words.match_meridiem(r.tail(), before);
        if (length == 0) return false;
        r.skip(length);
        r.spaces();
    }
    int digits = 0;
    if (!r.number(2, h.hour, digits)) {
        r.seek(start);
        return false;
    }
    if (!r.take(':') && !r.take('.')) {
        r.seek(start);
        return false;
    }
    if (!r.number(2, h.minute, digits) || digits != 2) {
        r.seek(start);
        return false;
    }
    if ((r.peek() == ':' || r.peek() == '.') && is_digit(r.peek(1)) && is_digit(r.peek(2)) &&
        !is_digit(r.peek(3))) {
        r.skip(1);
        h.seconds_written = r.number(2, h.second, digits);
    }
    h.meridiem = before;
    if (before == Meridiem::none) {
        const std::size_t after_time = r.pos();
        r.spaces();
        Meridiem after = Meridiem::none;
        const std::size_t length = words.match_meridiem(r.tail(), after);
        if (length > 0) {
            r.skip(length);
            h.meridiem = after;
        } else {
            r.seek(after_time);
        }
    }
    return true;
}

// Between the date and the time (or the time and the date): a comma,
// spaces, a connector word.
bool date_time_gap(Reader& r, bool allow_connector) {
    const std::size_t start = r.pos();
    std::size_t gap = r.spaces();
    if (r.take(',')) ++gap;
    gap += r.spaces();
    if (allow_connector && gap > 0) {
        if (const std::size_t length = HeaderWords::instance().match_connector(r.tail())) {
            r.skip(length);
            if (r.spaces() == 0) {
                r.seek(start);
                return false;
            }
        }
    }
    if (gap == 0) {
        r.seek(start);
        return false;
    }
    return true;
}

bool terminator(Reader& r, ChatHeader& h) {
    if (h.bracketed) {
        r.spaces();
        r.take('.');
        if (!r.take(']')) return false;
        const std::size_t after = r.pos();
        // "] - " in some exports
        if (r.spaces() > 0 && r.take('-') && (r.at_line_end() || r.spaces() > 0)) return true;
        r.seek(after);
        r.take(' ');
        h.iphone_form = true;
        return true;
    }
    r.take('.');  // "13:01. - "
    const std::size_t after_time = r.pos();
    if (r.spaces() > 0 && r.take('-')) {
        if (r.at_line_end()) return true;
        if (r.peek() == ' ') {
            r.skip(1);
            return true;
        }
    }
    r.seek(after_time);
    if (r.take(':') && (r.at_line_end() || r.take(' '))) {
        h.iphone_form = true;
        return true;
    }
    // "13. 6. 2018. 21:25:15 Ann: hi": no terminator at all. Only a file
    // written so throughout reads these as headers (see whatsapp_chat_text).
    r.seek(after_time);
    if (r.take(' ') && !r.done() && r.peek() != ' ' && r.peek() != '-') {
        h.bare = true;
        return true;
    }
    return false;
}

std::optional<ChatHeader> read_header(const HeaderText& normalized, std::string_view line) {
    Reader r(normalized.text(), normalized.truncated());
    r.spaces();
    ChatHeader h;
    h.bracketed = r.take('[');
    r.spaces();
    const std::size_t start = r.pos();
    ChatHeader d = h;
    if (date(r, d) && date_time_gap(r, true) && time(r, d) && terminator(r, d)) {
        h = d;
    } else {
        r.seek(start);
        ChatHeader t = h;
        if (!(time(r, t) && date_time_gap(r, false) && date(r, t) && terminator(r, t))) {
            return std::nullopt;
        }
        h = t;
    }
    // The rest begins after the last character the header used, so marks
    // right after it (WhatsApp's own lines on iPhones) stay with the rest.
    h.rest = line.substr(normalized.end_offset(r.pos()));
    return h;
}

int full_year(int value, int digits) {
    return digits <= 2 ? 2000 + value : value;
}

// The date with the year taken from the given field (-1: the named year),
// counted in the header's calendar.
std::optional<LocalDateTime> make_date(const ChatHeader& h, int year_field, int month, int day) {
    if (h.era_field >= 0 && h.era_field != year_field) return std::nullopt;
    int year = h.named_year;
    if (year_field >= 0) {
        const int value = h.fields[year_field];
        year = h.era_field >= 0 ? value : full_year(value, h.digits[year_field]);
    }
    GregorianDate date{year, month, day};
    if (h.era_field >= 0) {
        auto converted = to_gregorian(YearCalendar::japanese, h.era, year, month, day);
        if (!converted) return std::nullopt;
        date = *converted;
    } else {
        const YearCalendar calendar =
            h.calendar == YearCalendar::buddhist ? h.calendar : calendar_of_year(year);
        if (calendar != YearCalendar::gregorian) {
            auto converted = to_gregorian(calendar, 0, year, month, day);
            if (!converted) return std::nullopt;
            date = *converted;
        }
    }
    if (!is_real_date(date.year, date.month, date.day)) return std::nullopt;
    LocalDateTime out;
    out.year = date.year;
    out.month = date.month;
    out.day = date.day;
    return out;
}

}  // namespace

bool is_real_date(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || year < 1970 || year > 2200) return false;
    constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)]);
}

std::optional<ChatHeader> match_chat_header(std::string_view line) {
    // Most lines are decided by their first characters; only a header that
    // may run past them is read again with more.
    for (std::size_t limit : {48, 128}) {
        const HeaderText normalized(line, limit);
        if (has_time_shape(normalized.text())) {
            if (auto header = read_header(normalized, line)) return header;
        }
        if (!normalized.truncated()) break;
    }
    return std::nullopt;
}

std::optional<LocalDateTime> header_time(const ChatHeader& h) {
    int hour = h.hour;
    if (h.meridiem != Meridiem::none && hour <= 12) {
        if (hour == 12) hour = 0;
        const bool evening = h.meridiem == Meridiem::night && hour >= 6;
        if (h.meridiem == Meridiem::pm || evening) hour += 12;
    }
    if (hour > 23 || h.minute > 59 || h.second > 59) return std::nullopt;
    LocalDateTime t;
    t.hour = hour;
    t.minute = h.minute;
    t.second = h.second;
    return t;
}

std::optional<LocalDateTime> header_date(const ChatHeader& h, DateOrder order,
                                         std::size_t month_language) {
    auto time = header_time(h);
    if (!time) return std::nullopt;
    std::optional<LocalDateTime> date;
    if (h.named()) {
        const int month = MonthNames::instance().month_in(*h.month_key, month_language);
        if (h.named_year == 0) {
            // The year comes later, from the chat's order.
            if (month < 1 || h.named_day < 1 || h.named_day > 31) return std::nullopt;
            date = LocalDateTime{0, month, h.named_day, 0, 0, 0};
        } else {
            date = make_date(h, -1, month, h.named_day);
        }
    } else {
        const int f[3] = {h.fields[0], h.fields[1], h.fields[2]};
        const int d[3] = {h.digits[0], h.digits[1], h.digits[2]};
        if (d[0] == 4 || (h.era_field == 0)) {
            // A year in front always means year-month-day (year-day-month
            // when the month would be over 12).
            date = make_date(h, 0, f[1], f[2]);
            if (!date) date = make_date(h, 0, f[2], f[1]);
        } else if (d[1] == 4 || h.era_field == 1) {
            // "06/2018/13"
            const bool day_first = order == DateOrder::day_month_year;
            date = make_date(h, 1, day_first ? f[2] : f[0], day_first ? f[0] : f[2]);
        } else {
            switch (order) {
                case DateOrder::day_month_year:
                    date = make_date(h, 2, f[1], f[0]);
                    break;
                case DateOrder::month_day_year:
                    date = make_date(h, 2, f[0], f[1]);
                    break;
                case DateOrder::year_month_day:
                    if (d[2] == 4 || h.era_field == 2) return std::nullopt;
                    date = make_date(h, 0, f[1], f[2]);
                    break;
                case DateOrder::year_day_month:
                    if (d[2] == 4 || h.era_field == 2) return std::nullopt;
                    date = make_date(h, 0, f[2], f[1]);
                    break;
            }
        }
    }
    if (!date) return std::nullopt;
    date->hour = time->hour;
    date->minute = time->minute;
    date->second = time->second;
    return date;
}

}  // namespace pv::engine::android
