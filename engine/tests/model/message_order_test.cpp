#include "model/message_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pv::engine::model {
namespace {

// The order must be exactly that of a stable sort by time: messages of the
// same second keep the order the source wrote them in.
TEST(MessageOrder, equals_a_stable_sort_by_time) {
    const std::vector<std::vector<std::int64_t>> cases = {
        {},
        {5},
        {1, 2, 3, 4},
        {4, 3, 2, 1},
        {2, 2, 2, 1, 1, 3, 3, 2},
        {7, -1, 7, 0, -1, 7, 3, 0, 0, 9, -5, 7},
        {1, 3, 2, 5, 4, 7, 6, 9, 8},
        {3, 1, 2},
    };
    for (const auto& times : cases) {
        std::vector<Message> messages;
        for (std::size_t i = 0; i < times.size(); ++i) {
            Message m;
            m.id = "m" + std::to_string(i);
            m.time_utc_ms = times[i];
            m.text = std::string(40, static_cast<char>('a' + i % 26));
            if (i % 2) m.reactions.push_back({"liked", std::nullopt, "p1", times[i]});
            messages.push_back(std::move(m));
        }
        std::vector<Message> expected = messages;
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return a.time_utc_ms < b.time_utc_ms;
        });
        order_by_time(messages);
        ASSERT_EQ(messages.size(), expected.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].id, expected[i].id) << i;
            EXPECT_EQ(messages[i].text, expected[i].text) << i;
            EXPECT_EQ(messages[i].reactions.size(), expected[i].reactions.size()) << i;
        }
    }
}

}  // namespace
}  // namespace pv::engine::model
