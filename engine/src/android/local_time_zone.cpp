#include "android/local_time_zone.h"

#include <date/tz.h>

#include <chrono>
#include <exception>

namespace pv::engine::android {

EngineResult<LocalTimeZone> LocalTimeZone::locate(const std::string& name) {
    try {
        return LocalTimeZone(date::locate_zone(name));
    } catch (const std::exception&) {
        // A code the host knows; its interface offers only known zones.
        return fail(request_error("python_request_invalid",
                                  "the WhatsApp export time zone is not a known IANA zone"));
    }
}

std::int64_t LocalTimeZone::to_utc_ms(const LocalDateTime& t,
                                      std::optional<std::int64_t> previous_ms) const {
    using namespace std::chrono;
    const date::local_days day{date::year{t.year} / t.month / t.day};
    const date::local_seconds local = day + hours{t.hour} + minutes{t.minute} + seconds{t.second};
    const date::local_info info = zone_->get_info(local);
    // For a unique time first is the only offset; for a gap it is the offset
    // before the jump; for a repeated hour it is the earlier (summer) offset.
    const auto first = duration_cast<milliseconds>((local - info.first.offset).time_since_epoch());
    if (info.result == date::local_info::ambiguous && previous_ms && first.count() < *previous_ms) {
        const auto second =
            duration_cast<milliseconds>((local - info.second.offset).time_since_epoch());
        if (second.count() >= *previous_ms) return second.count();
    }
    return first.count();
}

}  // namespace pv::engine::android
