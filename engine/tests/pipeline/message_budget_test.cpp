// The extraction's limits hold at their bounds, for the count and the text.
#include "pipeline/message_budget.h"

#include <gtest/gtest.h>

#include "model/extract_limits.h"

namespace pv::engine {
namespace {

TEST(MessageBudget, takes_up_to_each_limit_and_refuses_past_it) {
    struct Case {
        const char* what;
        std::size_t messages;
        std::size_t text_each;
        bool refused;
    } cases[] = {
        {"the most messages", model::kMaxExtractMessages, 0, false},
        {"one message more", model::kMaxExtractMessages + 1, 0, true},
        {"the most text", 2, model::kMaxExtractTextBytes / 2, false},
        {"one byte more", 1, model::kMaxExtractTextBytes + 1, true},
    };
    for (const auto& c : cases) {
        MessageBudget budget;
        EngineStatus last = Ok{};
        for (std::size_t i = 0; i < c.messages && last; ++i) last = budget.take(c.text_each);
        EXPECT_EQ(!last, c.refused) << c.what;
        if (!last) {
            EXPECT_EQ(last.error().code, "source_snapshot_too_large") << c.what;
        }
    }
}

}  // namespace
}  // namespace pv::engine
