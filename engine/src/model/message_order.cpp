#include "model/message_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace pv::engine::model {

void order_by_time(std::vector<Message>& messages) {
    auto earlier = [](const Message& a, const Message& b) { return a.time_utc_ms < b.time_utc_ms; };
    if (std::is_sorted(messages.begin(), messages.end(), earlier)) return;

    // (time, position) pairs are unique, so an unstable sort of them gives
    // the stable order.
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    keys.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) keys.emplace_back(messages[i].time_utc_ms, i);
    std::sort(keys.begin(), keys.end());

    // Each cycle of the permutation is walked once: the message that belongs
    // at a place is moved in from where it is, and the place is marked done.
    constexpr std::size_t kDone = static_cast<std::size_t>(-1);
    for (std::size_t start = 0; start < keys.size(); ++start) {
        if (keys[start].second == kDone || keys[start].second == start) continue;
        Message held = std::move(messages[start]);
        std::size_t place = start;
        for (;;) {
            std::size_t from = keys[place].second;
            keys[place].second = kDone;
            if (from == start) {
                messages[place] = std::move(held);
                break;
            }
            messages[place] = std::move(messages[from]);
            place = from;
        }
    }
}

}  // namespace pv::engine::model
