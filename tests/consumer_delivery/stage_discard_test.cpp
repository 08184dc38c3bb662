// discard_consumer_stage goes through the stage registry, which only ever
// removes a stage it recorded itself.
#include <gtest/gtest.h>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

TEST(StageDiscard, unsafe_and_unowned_paths_remove_nothing) {
    WorkflowFixture fx;
    make_dirs(fx.path("elsewhere/palvatrenook-consumer-0123456789abcdef0123456789abcdef"));
    const std::string unowned =
        fx.tmp() + "/palvatrenook-consumer-0123456789abcdef0123456789abcdef";
    make_dirs(unowned);
    const auto answers = fx.run(
        {"discard_consumer_stage " +
             nlohmann::json{
                 {"bundleDir",
                  fx.path("elsewhere/palvatrenook-consumer-0123456789abcdef0123456789abcdef")}}
                 .dump(),
         "discard_consumer_stage " + nlohmann::json{{"bundleDir", unowned}}.dump(),
         "!hold-installation",
         "discard_consumer_stage " + nlohmann::json{{"bundleDir", unowned}}.dump()});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], rejection_code("consumer_private_stage_unsafe"));
    EXPECT_EQ(answers[1], rejection_code("consumer_private_stage_not_owned"));
    EXPECT_EQ(answers[3], rejection_code("update_operation_blocked"));
    EXPECT_TRUE(exists_no_follow(unowned));
    EXPECT_TRUE(exists_no_follow(
        fx.path("elsewhere/palvatrenook-consumer-0123456789abcdef0123456789abcdef")));
}

}  // namespace
}  // namespace pv::test
