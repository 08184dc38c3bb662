// Something created at the destination after it was checked must survive:
// the hard link of the no-replace promotion fails instead of overwriting.
#include <gtest/gtest.h>

#include "consumer_commands/consumer_pdf_finalize.h"
#include "workflow_fixture.h"

namespace pv::consumer_commands {
namespace {

using test::list_dir;
using test::read_file;
using test::write_file;

TEST(PromotionRace, file_created_before_the_link_is_kept) {
    test::WorkflowFixture fx;
    test::make_dirs(fx.path("out"));
    const std::string pdf = fx.tmp() + "/palvatrenook-consumer-race.pdf";
    write_file(pdf, "new");
    const std::string destination = fx.path("out/Chat.pdf");
    set_before_promotion_hook_for_test([&] { write_file(destination, "theirs"); });
    const auto finished = finalize_consumer_pdf_file(pdf, destination, false);
    set_before_promotion_hook_for_test({});
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "output_already_exists");
    EXPECT_EQ(read_file(destination), "theirs");
    EXPECT_EQ(list_dir(fx.path("out")), std::vector<std::string>{"Chat.pdf"});
    EXPECT_EQ(read_file(pdf), "new");
}

TEST(PromotionRace, hidden_file_name_and_mode) {
    const std::string name = hidden_promotion_name("Chat.pdf");
    ASSERT_EQ(name.size(), std::string(".Chat.palvatrenook-.tmp").size() + 32);
    EXPECT_TRUE(name.starts_with(".Chat.palvatrenook-"));
    EXPECT_TRUE(name.ends_with(".tmp"));
    const std::string digits = name.substr(19, 32);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(digits[12], '4');  // a version-4 UUID
    EXPECT_NE(hidden_promotion_name("Chat.pdf"), name);
}

TEST(PromotionRace, replacing_promotion_goes_through_a_flushed_hidden_file) {
    test::WorkflowFixture fx;
    test::make_dirs(fx.path("out"));
    const std::string pdf = fx.tmp() + "/palvatrenook-consumer-seen.pdf";
    write_file(pdf, "complete copy");
    const std::string destination = fx.path("out/Chat.pdf");
    write_file(destination, "old");
    std::vector<std::string> seen;
    std::string hidden_content;
    set_before_promotion_hook_for_test([&] {
        seen = list_dir(fx.path("out"));
        for (const auto& n : seen) {
            if (n != "Chat.pdf") hidden_content = read_file(fx.path("out/" + n));
        }
    });
    const auto finished = finalize_consumer_pdf_file(pdf, destination, true);
    set_before_promotion_hook_for_test({});
    ASSERT_TRUE(finished);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].starts_with(".Chat.palvatrenook-"));
    EXPECT_EQ(hidden_content, "complete copy");
    EXPECT_EQ(read_file(destination), "complete copy");
    EXPECT_EQ(list_dir(fx.path("out")), std::vector<std::string>{"Chat.pdf"});
}

}  // namespace
}  // namespace pv::consumer_commands
