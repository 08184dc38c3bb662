// sms.db's message_summary_info property list: the earlier texts of an edited
// message ("ec": part index -> versions, each a typedstream "t" and a date
// "d" in seconds since 2001) and the parts of an unsent one ("rp").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::engine::ios {

struct SummaryVersion {
    std::optional<std::int64_t> time_utc_ms;
    std::string text;
};

struct MessageSummary {
    // Every recorded version of the edited parts, oldest first, the current
    // text included as the last.
    std::vector<SummaryVersion> versions;
    bool retracted = false;
};

std::optional<MessageSummary> read_message_summary(std::string_view plist_bytes);

}  // namespace pv::engine::ios
