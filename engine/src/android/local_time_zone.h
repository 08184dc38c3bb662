// Local times of an export turned into UTC with an IANA zone from the system
// tz database.
//
// Exports carry the phone's wall-clock time without an offset, so two wall
// times need a rule:
// - a time that falls into a DST gap (the clock jumped over it) is read with
//   the offset in force just before the gap, which lands it after the jump
//   (02:30 on a spring-forward night in Berlin becomes 01:30 UTC = 03:30
//   CEST);
// - a time in a repeated hour is read as its first occurrence, unless that
//   would put it before the previous message of the same export while its
//   second occurrence would not; then it is the second (a chat that runs
//   through the repeated hour stays in order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "android/whatsapp_chat_text.h"
#include "core/engine_error.h"

namespace date {
class time_zone;
}

namespace pv::engine::android {

class LocalTimeZone {
  public:
    // Fails with "python_request_invalid" for a name the tz
    // database does not know.
    static EngineResult<LocalTimeZone> locate(const std::string& name);

    // Milliseconds since 1970 UTC. previous_ms is the instant of the message
    // above in the same export, when there is one.
    std::int64_t to_utc_ms(const LocalDateTime& local,
                           std::optional<std::int64_t> previous_ms) const;

  private:
    explicit LocalTimeZone(const date::time_zone* zone) : zone_(zone) {}
    const date::time_zone* zone_;
};

}  // namespace pv::engine::android
