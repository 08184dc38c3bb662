// suggest_output_names through the command driver: the reply record, ids one
// apart between calls, and the PdfGenErr rejection with its single key.
#include <gtest/gtest.h>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

std::string suggest(const std::string& owner, const std::string& ending) {
    return "suggest_output_names " +
           nlohmann::json{{"phoneOwner", owner}, {"phoneEnding", ending}}.dump();
}

TEST(SuggestOutputNamesCommand, replies_and_rejection) {
    WorkflowFixture fx;
    const auto answers = fx.run({suggest("Jane Doe", " 1234 "), suggest("Jane Doe", ""),
                                 suggest("Jane", "\uff11\uff12\uff13\uff14"), "!hold-installation",
                                 suggest("", "")});
    ASSERT_EQ(answers.size(), 5u);
    const std::string id = answers[0]["reply"]["output_id8"];
    EXPECT_EQ(answers[0]["reply"]["consumer_pdf_name"],
              "Palvatrenook_Jane_Doe_1234_" + id + ".pdf");
    EXPECT_EQ(answers[0]["reply"]["evidence_pack_zip_name"],
              "Palvatrenook_Jane_Doe_1234_" + id + ".zip");
    const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(id, nullptr, 16));
    char next[9];
    std::snprintf(next, sizeof next, "%08x", first + 1);
    EXPECT_EQ(answers[1]["reply"]["consumer_pdf_name"],
              "Palvatrenook_Jane_Doe_unknown_" + std::string(next) + ".pdf");
    EXPECT_EQ(answers[2], rejection_code("phone_ending_invalid"));
    // No operation permit: names are suggested while an update installs.
    EXPECT_TRUE(answers[4]["reply"]["consumer_pdf_name"].get<std::string>().starts_with(
        "Palvatrenook_contact_unknown_unknown_"));
}

}  // namespace
}  // namespace pv::test
