#include "core/utc_time.h"

#include <cstdio>

namespace pv::engine {

namespace {

// Howard Hinnant's civil-calendar algorithms.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

}  // namespace

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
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
    return days_from_civil(y, m, d);
}

std::string day_text(std::int64_t days) {
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

void append_iso_utc_ms(std::string& out, std::int64_t ms) {
    std::int64_t days = floor_div(ms, kMsPerDay);
    std::int64_t rest = ms - days * kMsPerDay;
    std::int64_t y;
    unsigned mo, d;
    civil_from_days(days, y, mo, d);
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
