// The temporary PDF rule as discard_consumer_pdf applies it: the path must
// be a regular file named as the engine names its PDFs, directly in the
// canonical temporary directory, and one this process's engine rendered.
#include <gtest/gtest.h>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

TEST(TempPdfRule, discard_table) {
    WorkflowFixture fx;
    const std::string valid = fx.tmp() + "/palvatrenook-consumer-abc_12-X.pdf";
    const std::string rendered[] = {valid, fx.tmp() + "/palvatrenook-consumer-a.pdf",
                                    fx.tmp() + "/palvatrenook-consumer-vialink.pdf",
                                    fx.tmp() + "/palvatrenook-consumer-dots.pdf"};
    fx.scenario["render-consumer-pdf"] = nlohmann::json::array();
    for (const auto& pdf : rendered)
        fx.scenario["render-consumer-pdf"].push_back(rendering_step(pdf));
    write_file(fx.tmp() + "/palvatrenook-consumer-.pdf", "%PDF");
    write_file(fx.tmp() + "/palvatrenook-consumer-a b.pdf", "%PDF");
    write_file(fx.tmp() + "/palvatrenook-consumer-ab.PDF", "%PDF");
    // Named as the engine names its PDFs, but never rendered here: another
    // running copy of the program may still need it.
    const std::string not_ours = fx.tmp() + "/palvatrenook-consumer-pdf-4242-other.pdf";
    write_file(not_ours, "%PDF");
    make_dirs(fx.tmp() + "/sub");
    write_file(fx.tmp() + "/sub/palvatrenook-consumer-s.pdf", "%PDF");
    make_dirs(fx.path("elsewhere"));
    write_file(fx.path("elsewhere/palvatrenook-consumer-e.pdf"), "%PDF");
    make_symlink(fx.path("elsewhere/palvatrenook-consumer-e.pdf"),
                 fx.tmp() + "/palvatrenook-consumer-link.pdf");
    make_dirs(fx.tmp() + "/palvatrenook-consumer-dir.pdf");
    make_symlink(fx.tmp(), fx.path("tmp-link"));

    struct Case {
        std::string path;
        nlohmann::json answer;
    };
    const nlohmann::json null_reply = {{"reply", nullptr}};
    const Case cases[] = {
        {valid, null_reply},
        {fx.tmp() + "/palvatrenook-consumer-.pdf", rejection_code("invalid_consumer_temp_pdf")},
        {fx.tmp() + "/palvatrenook-consumer-a.pdf", null_reply},
        {fx.tmp() + "/palvatrenook-consumer-a b.pdf", rejection_code("invalid_consumer_temp_pdf")},
        {fx.tmp() + "/palvatrenook-consumer-ab.PDF", rejection_code("invalid_consumer_temp_pdf")},
        {not_ours, rejection_code("invalid_consumer_temp_pdf")},
        {fx.tmp() + "/sub/palvatrenook-consumer-s.pdf",
         rejection_code("invalid_consumer_temp_pdf")},
        {fx.path("elsewhere/palvatrenook-consumer-e.pdf"),
         rejection_code("invalid_consumer_temp_pdf")},
        {fx.tmp() + "/palvatrenook-consumer-link.pdf", rejection_code("invalid_consumer_temp_pdf")},
        {fx.tmp() + "/palvatrenook-consumer-dir.pdf", rejection_code("invalid_consumer_temp_pdf")},
        {fx.tmp() + "/palvatrenook-consumer-missing.pdf", rejection_code("pdf_not_found")},
        {fx.path("tmp-link/palvatrenook-consumer-vialink.pdf"), null_reply},
        {fx.tmp() + "//./palvatrenook-consumer-dots.pdf", null_reply},
        {"palvatrenook-consumer-a.pdf", rejection_code("pdf_not_found")},
        {"", rejection_code("pdf_not_found")},
        {fx.tmp() + std::string("/palvatrenook-consumer-a.pdf\0x", 30),
         rejection_code("pdf_not_found")},
    };
    std::vector<std::string> lines(std::size(rendered), generate_line());
    for (const auto& c : cases) {
        lines.push_back("discard_consumer_pdf " + nlohmann::json{{"pdfPath", c.path}}.dump());
    }
    const auto answers = fx.run(lines);
    ASSERT_EQ(answers.size(), std::size(rendered) + std::size(cases));
    for (std::size_t i = 0; i < std::size(rendered); ++i) {
        EXPECT_EQ(answers[i]["reply"]["pdf_path"], rendered[i]);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[std::size(rendered) + i], cases[i].answer) << cases[i].path;
    }
    EXPECT_FALSE(exists_no_follow(valid));
    EXPECT_TRUE(exists_no_follow(not_ours));
    EXPECT_TRUE(exists_no_follow(fx.path("elsewhere/palvatrenook-consumer-e.pdf")));
    EXPECT_TRUE(exists_no_follow(fx.tmp() + "/palvatrenook-consumer-link.pdf"));
    EXPECT_TRUE(exists_no_follow(fx.tmp() + "/sub/palvatrenook-consumer-s.pdf"));
}

TEST(TempPdfRule, discard_twice_then_not_found) {
    WorkflowFixture fx;
    const std::string pdf = fx.tmp() + "/palvatrenook-consumer-twice.pdf";
    fx.scenario["render-consumer-pdf"] = rendering_step(pdf);
    const std::string line = "discard_consumer_pdf " + nlohmann::json{{"pdfPath", pdf}}.dump();
    const auto answers = fx.run({generate_line(), line, line});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1], (nlohmann::json{{"reply", nullptr}}));
    EXPECT_EQ(answers[2], rejection_code("pdf_not_found"));
}

TEST(TempPdfRule, unavailable_temporary_directory) {
    WorkflowFixture fx;
    make_dirs(fx.path("other"));
    const std::string pdf = fx.path("other/palvatrenook-consumer-x.pdf");
    write_file(pdf, "%PDF");
    fx.environment["TMPDIR"] = fx.path("no-such-dir");
    EXPECT_EQ(fx.call("discard_consumer_pdf", {{"pdfPath", pdf}}),
              rejection_code("consumer_temp_dir_unavailable"));
    EXPECT_TRUE(exists_no_follow(pdf));
}

TEST(TempPdfRule, busy_gate_blocks_before_the_path_is_looked_at) {
    WorkflowFixture fx;
    const std::string pdf = fx.tmp() + "/palvatrenook-consumer-busy.pdf";
    write_file(pdf, "%PDF");
    const auto answers = fx.run(
        {"!hold-installation", "discard_consumer_pdf " + nlohmann::json{{"pdfPath", pdf}}.dump(),
         "discard_consumer_pdf " + nlohmann::json{{"pdfPath", "/nowhere"}}.dump()});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1], rejection_code("update_operation_blocked"));
    EXPECT_EQ(answers[2], rejection_code("update_operation_blocked"));
    EXPECT_TRUE(exists_no_follow(pdf));
}

}  // namespace
}  // namespace pv::test
