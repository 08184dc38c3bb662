#include "android/era_calendar.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pv::engine::android {
namespace {

std::vector<std::string> era_names(const char* calendar) {
    std::vector<std::string> names;
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale("en"), calendar, status);
    if (U_FAILURE(status)) return names;
    int32_t count = 0;
    const icu::UnicodeString* eras = symbols.getNarrowEras(count);
    names.resize(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) eras[i].toUTF8String(names[static_cast<std::size_t>(i)]);
    return names;
}

// ICU calendars are not thread-safe; readers of several exports share these.
struct Calendars {
    Calendars() {
        UErrorCode status = U_ZERO_ERROR;
        buddhist.reset(icu::Calendar::createInstance(
            icu::TimeZone::getGMT()->clone(), icu::Locale("th_TH@calendar=buddhist"), status));
        status = U_ZERO_ERROR;
        japanese.reset(icu::Calendar::createInstance(
            icu::TimeZone::getGMT()->clone(), icu::Locale("ja_JP@calendar=japanese"), status));
        status = U_ZERO_ERROR;
        persian.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(),
                                                    icu::Locale("fa_IR@calendar=persian"), status));
        status = U_ZERO_ERROR;
        islamic.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(),
                                                    icu::Locale("ar_SA@calendar=islamic-umalqura"),
                                                    status));
        status = U_ZERO_ERROR;
        gregorian =
            std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
    }
    std::unique_ptr<icu::Calendar> buddhist;
    std::unique_ptr<icu::Calendar> japanese;
    std::unique_ptr<icu::Calendar> persian;
    std::unique_ptr<icu::Calendar> islamic;
    std::unique_ptr<icu::GregorianCalendar> gregorian;
    std::mutex lock;
};

Calendars& calendars() {
    static Calendars c;
    return c;
}

}  // namespace

int japanese_era(std::string_view abbreviation) {
    static const std::vector<std::string> names = era_names("japanese");
    // Only the modern eras: older ones have no one-letter abbreviation.
    for (std::size_t i = names.size(); i-- > 0;) {
        if (names[i] == abbreviation) return static_cast<int>(i);
    }
    return -1;
}

bool is_buddhist_era(std::string_view word) {
    static const std::vector<std::string> names = era_names("buddhist");
    for (const std::string& name : names) {
        if (name == word) return true;
    }
    return false;
}

YearCalendar calendar_of_year(int year) {
    if (year >= 1388 && year <= 1429) return YearCalendar::persian;
    if (year >= 1430 && year <= 1479) return YearCalendar::islamic;
    if (year >= 2400) return YearCalendar::buddhist;
    return YearCalendar::gregorian;
}

std::optional<GregorianDate> to_gregorian(YearCalendar calendar, int era, int year, int month,
                                          int day) {
    if (calendar == YearCalendar::gregorian) return GregorianDate{year, month, day};
    Calendars& c = calendars();
    std::lock_guard<std::mutex> guard(c.lock);
    icu::Calendar* source = nullptr;
    switch (calendar) {
        case YearCalendar::buddhist:
            source = c.buddhist.get();
            break;
        case YearCalendar::japanese:
            source = c.japanese.get();
            break;
        case YearCalendar::persian:
            source = c.persian.get();
            break;
        case YearCalendar::islamic:
            source = c.islamic.get();
            break;
        case YearCalendar::gregorian:
            break;
    }
    if (!source || !c.gregorian) return std::nullopt;
    source->clear();
    source->setLenient(false);
    if (calendar == YearCalendar::japanese) source->set(UCAL_ERA, era);
    source->set(UCAL_YEAR, year);
    source->set(UCAL_MONTH, month - 1);
    source->set(UCAL_DATE, day);
    UErrorCode status = U_ZERO_ERROR;
    const UDate instant = source->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    c.gregorian->setTime(instant, status);
    GregorianDate out;
    out.year = c.gregorian->get(UCAL_YEAR, status);
    if (c.gregorian->get(UCAL_ERA, status) == icu::GregorianCalendar::BC) out.year = 1 - out.year;
    out.month = c.gregorian->get(UCAL_MONTH, status) + 1;
    out.day = c.gregorian->get(UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

}  // namespace pv::engine::android
