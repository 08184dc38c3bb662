// Apple's timestamps: counted from 2001-01-01T00:00:00Z, in seconds up to
// iOS 10 and in nanoseconds from iOS 11, decided per value.
#pragma once

#include <cstdint>

#include "core/utc_time.h"

namespace pv::engine::ios {

inline std::int64_t apple_time_to_utc_ms(std::int64_t value) {
    constexpr std::int64_t kNanosecondThreshold = 1'000'000'000'000;
    std::int64_t ms = (value > kNanosecondThreshold || value < -kNanosecondThreshold)
                          ? floor_div(value, 1'000'000)
                          : value * 1000;
    return ms + kAppleEpochOffsetSeconds * 1000;
}

inline std::int64_t apple_seconds_to_utc_ms(double seconds) {
    return static_cast<std::int64_t>((seconds + static_cast<double>(kAppleEpochOffsetSeconds)) *
                                     1000.0);
}

}  // namespace pv::engine::ios
