#include "selection/date_range.h"

#include "core/utc_time.h"

namespace pv::engine {

EngineResult<DateRange> DateRange::parse(const std::optional<std::string>& start,
                                         const std::optional<std::string>& end) {
    DateRange range;
    if (start && !start->empty()) {
        auto days = parse_day_text(*start);
        if (!days) {
            return fail(request_error("invalid_consumer_start_date",
                                      "The start date must be a day written YYYY-MM-DD."));
        }
        range.start_day = *start;
        range.start_utc_ms = *days * kMsPerDay;
    }
    if (end && !end->empty()) {
        auto days = parse_day_text(*end);
        if (!days) {
            return fail(request_error("invalid_consumer_end_date",
                                      "The end date must be a day written YYYY-MM-DD."));
        }
        range.end_day = *end;
        range.end_utc_ms = (*days + 1) * kMsPerDay - 1;
    }
    if (range.start_utc_ms && range.end_utc_ms && *range.start_utc_ms > *range.end_utc_ms) {
        return fail(
            request_error("invalid_consumer_end_date", "The end date lies before the start date."));
    }
    return range;
}

bool DateRange::contains(std::int64_t utc_ms) const {
    if (start_utc_ms && utc_ms < *start_utc_ms) return false;
    if (end_utc_ms && utc_ms > *end_utc_ms) return false;
    return true;
}

}  // namespace pv::engine
