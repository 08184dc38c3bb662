#include "core/utc_time.h"

#include <chrono>
#include <cstdio>

namespace pv::engine {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

CivilDay civil_day(std::int64_t days) {
    // <chrono> keeps a year in a short; the calendar repeats every 400 years
    // (146097 days), so the day is taken into the cycle that starts in 1970
    // and the whole cycles are added back to its year.
    constexpr std::int64_t kDaysPer400Years = 146'097;
    const std::int64_t cycles = floor_div(days, kDaysPer400Years);
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{days - cycles * kDaysPer400Years}}};
    return CivilDay{static_cast<int>(date.year()) + cycles * 400,
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())};
}

std::optional<std::int64_t> parse_day_text(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t count, unsigned& out) {
        out = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return true;
    };
    unsigned y, m, d;
    if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return std::nullopt;
    if (y < 1970 || m < 1 || m > 12 || d < 1) return std::nullopt;
    static const unsigned month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    unsigned max_day = month_days[m - 1] + ((m == 2 && leap) ? 1 : 0);
    if (d > max_day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(y)},
                                           std::chrono::month{m}, std::chrono::day{d}};
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

std::string day_text(std::int64_t days) {
    const CivilDay c = civil_day(days);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month,
                  c.day);
    return buf;
}

void append_iso_utc_ms(std::string& out, std::int64_t ms) {
    std::int64_t days = floor_div(ms, kMsPerDay);
    std::int64_t rest = ms - days * kMsPerDay;
    const CivilDay c = civil_day(days);
    const std::int64_t y = c.year;
    const unsigned mo = c.month;
    const unsigned d = c.day;
    if (y < 0 || y > 9999) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                      static_cast<long long>(y), mo, d, static_cast<long long>(rest / 3600000),
                      static_cast<long long>(rest / 60000 % 60),
                      static_cast<long long>(rest / 1000 % 60),
                      static_cast<long long>(rest % 1000));
        out += buf;
        return;
    }
    // Every extract.json message carries its time twice; snprintf was a
    // visible share of writing a large one.
    char buf[24];
    auto put = [&](int at, std::int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            buf[at + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, y, 4);
    buf[4] = '-';
    put(5, mo, 2);
    buf[7] = '-';
    put(8, d, 2);
    buf[10] = 'T';
    put(11, rest / 3600000, 2);
    buf[13] = ':';
    put(14, rest / 60000 % 60, 2);
    buf[16] = ':';
    put(17, rest / 1000 % 60, 2);
    buf[19] = '.';
    put(20, rest % 1000, 3);
    buf[23] = 'Z';
    out.append(buf, 24);
}

std::string iso_utc_ms(std::int64_t ms) {
    std::string out;
    append_iso_utc_ms(out, ms);
    return out;
}

}  // namespace pv::engine
