// The selected dates: whole UTC days, the start day from 00:00:00.000Z and the
// end day up to 23:59:59.999Z, both inclusive. An absent side is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/engine_error.h"

namespace pv::engine {

struct DateRange {
    std::optional<std::string> start_day;
    std::optional<std::string> end_day;
    std::optional<std::int64_t> start_utc_ms;
    std::optional<std::int64_t> end_utc_ms;  // the last millisecond included

    // Empty or absent texts leave that side open.
    static EngineResult<DateRange> parse(const std::optional<std::string>& start,
                                         const std::optional<std::string>& end);
    bool contains(std::int64_t utc_ms) const;
};

}  // namespace pv::engine
