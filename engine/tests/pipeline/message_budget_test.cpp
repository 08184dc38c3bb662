// The extraction's limits hold at their bounds, for the count and for every
// text a message or its conversation carries.
#include "pipeline/message_budget.h"

#include <gtest/gtest.h>

#include <functional>

#include "model/extract_limits.h"

namespace pv::engine {
namespace {

constexpr std::size_t kHalf = model::kMaxExtractTextBytes / 2;

model::Message with_text(std::size_t bytes) {
    model::Message m;
    m.text.assign(bytes, 'x');
    return m;
}

TEST(MessageBudget, takes_up_to_each_limit_and_refuses_past_it) {
    struct Case {
        const char* what;
        std::size_t messages;
        std::size_t text_each;
        bool refused;
    } cases[] = {
        {"the most messages", model::kMaxExtractMessages, 0, false},
        {"one message more", model::kMaxExtractMessages + 1, 0, true},
        {"the most text", 2, kHalf, false},
        {"one byte more", 1, model::kMaxExtractTextBytes + 1, true},
    };
    for (const auto& c : cases) {
        MessageBudget budget;
        EngineStatus last = Ok{};
        for (std::size_t i = 0; i < c.messages && last; ++i)
            last = budget.take(with_text(c.text_each));
        EXPECT_EQ(!last, c.refused) << c.what;
        if (!last) {
            EXPECT_EQ(last.error().code, "source_snapshot_too_large") << c.what;
        }
    }
}

// Whatever a message holds besides its text counts as its text does: half
// the limit in text, then the other half and a byte more in one member.
TEST(MessageBudget, counts_everything_a_message_and_its_conversation_carry) {
    const std::string half_more(kHalf + 1, 'y');
    struct Case {
        const char* what;
        std::function<EngineStatus(MessageBudget&)> take;
    } cases[] = {
        {"sender name",
         [&](MessageBudget& b) {
             model::Message m;
             m.sender_name = half_more;
             return b.take(m);
         }},
        {"event text",
         [&](MessageBudget& b) {
             model::Message m;
             m.system_event = model::SystemEvent{"group_renamed", half_more};
             return b.take(m);
         }},
        {"earlier versions",
         [&](MessageBudget& b) {
             model::Message m;
             for (int i = 0; i < 2; ++i)
                 m.edit_history.push_back({std::nullopt, half_more.substr(i)});
             return b.take(m);
         }},
        {"reaction emoji, in the message",
         [&](MessageBudget& b) {
             model::Message m;
             m.reactions.push_back({"emoji", half_more, "self", 0});
             return b.take(m);
         }},
        {"attachment names, in the message",
         [&](MessageBudget& b) {
             model::Message m;
             model::Attachment a;
             a.original_name = half_more;
             m.attachments.push_back(a);
             return b.take(m);
         }},
        {"an attachment given later",
         [&](MessageBudget& b) {
             model::Attachment a;
             a.mime_type = half_more;
             return b.take(a);
         }},
        {"a reaction given later",
         [&](MessageBudget& b) {
             return b.take(model::Reaction{"emoji", half_more, "p1", 0});
         }},
        {"a participant's address",
         [&](MessageBudget& b) {
             return b.take(model::Participant{"p1", half_more, {}, false});
         }},
        {"a participant's name",
         [&](MessageBudget& b) {
             std::vector<model::Participant> list{{"p1", "+1", half_more, false}};
             std::size_t taken = 0;
             auto ok = b.take_participants(list, taken);
             EXPECT_EQ(taken, ok ? 1u : 0u);
             return ok;
         }},
        {"a title", [&](MessageBudget& b) { return b.take_text(half_more); }},
    };
    for (const auto& c : cases) {
        MessageBudget budget;
        ASSERT_TRUE(budget.take(with_text(kHalf))) << c.what;
        auto last = c.take(budget);
        ASSERT_FALSE(last) << c.what;
        EXPECT_EQ(last.error().code, "source_snapshot_too_large") << c.what;
    }
}

// Parts without any text are not free: a million of them fill the budget.
TEST(MessageBudget, parts_without_text_are_counted_too) {
    MessageBudget budget;
    EngineStatus last = Ok{};
    std::size_t parts = 0;
    while (last && parts <= model::kMaxExtractTextBytes) {
        last = budget.take(model::Attachment{});
        ++parts;
    }
    EXPECT_FALSE(last);
    EXPECT_EQ(parts, model::kMaxExtractTextBytes / model::kExtractPartBytes + 1);
}

}  // namespace
}  // namespace pv::engine
