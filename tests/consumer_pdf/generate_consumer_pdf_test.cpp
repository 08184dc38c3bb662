// generate_consumer_pdf against the fake engine: the order mode rule, the
// request the engine receives, and how failures are answered.
#include <gtest/gtest.h>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

nlohmann::json render_result(const std::string& pdf_path) {
    return {{"pdf_path", pdf_path},
            {"document_id8", "0a1b2c3d"},
            {"suggested_copy_name", "Palvatrenook_Jane_1234_0a1b2c3d.pdf"},
            {"contact_name", "Jane"},
            {"contact_phone_number", ""},
            {"pdf_size_bytes", 1}};
}

TEST(GenerateConsumerPdf, order_modes_and_request) {
    WorkflowFixture fx;
    fx.scenario["render-consumer-pdf"] =
        step(ok_reply("render-consumer-pdf", render_result("/tmp/palvatrenook-consumer-a.pdf")));
    const std::string stage = fx.tmp() + "/palvatrenook-consumer-stage";
    const auto answers = fx.run({
        "generate_consumer_pdf " + nlohmann::json{{"bundleDir", stage}}.dump(),
        "generate_consumer_pdf " +
            nlohmann::json{{"bundleDir", stage}, {"orderMode", nullptr}}.dump(),
        "generate_consumer_pdf " +
            nlohmann::json{{"bundleDir", stage}, {"orderMode", "by_app"}}.dump(),
        "generate_consumer_pdf " +
            nlohmann::json{{"bundleDir", stage}, {"orderMode", "By_date"}}.dump(),
        "generate_consumer_pdf " +
            nlohmann::json{{"bundleDir", stage}, {"orderMode", "by_date "}}.dump(),
        "generate_consumer_pdf " + nlohmann::json{{"bundleDir", stage}, {"orderMode", ""}}.dump(),
        "generate_consumer_pdf " + nlohmann::json{{"bundleDir", "  "}}.dump(),
        "generate_consumer_pdf " + nlohmann::json{{"bundleDir", "rel"}}.dump(),
    });
    ASSERT_EQ(answers.size(), 8u);
    const std::string expected_reply =
        R"({"reply":{"pdf_path":"/tmp/palvatrenook-consumer-a.pdf","document_id8":"0a1b2c3d",)"
        R"("suggested_copy_name":"Palvatrenook_Jane_1234_0a1b2c3d.pdf","contact_name":"Jane",)"
        R"("contact_phone_number":"","pdf_size_bytes":1}})";
    EXPECT_EQ(answers[0], nlohmann::json::parse(expected_reply));
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(answers[2], answers[0]);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(answers[i], rejection_code("pdf_arrangement_invalid"));
    EXPECT_EQ(answers[6], rejection_code("pdf_render_failed"));
    EXPECT_EQ(answers[7], answers[0]);

    const auto runs = fx.engine_runs();
    ASSERT_EQ(runs.size(), 4u);
    const std::string by_date = "{\"bundle_dir\":\"" + stage + "\",\"order_mode\":\"by_date\"}";
    EXPECT_EQ(runs[0]["stdin"], by_date);
    EXPECT_EQ(runs[1]["stdin"], by_date);
    EXPECT_EQ(runs[2]["stdin"], "{\"bundle_dir\":\"" + stage + "\",\"order_mode\":\"by_app\"}");
    EXPECT_EQ(runs[3]["stdin"], R"({"bundle_dir":"rel","order_mode":"by_date"})");
    EXPECT_EQ(runs[0]["argv"].back(), "render-consumer-pdf");
}

TEST(GenerateConsumerPdf, failures) {
    struct Case {
        std::string name;
        nlohmann::json step;
        std::string code;
    };
    const auto ok = [](nlohmann::json result) {
        return step(ok_reply("render-consumer-pdf", result));
    };
    auto upper_id = render_result("/p");
    upper_id["document_id8"] = "0A1B2C3D";
    auto seven = render_result("/p");
    seven["document_id8"] = "0a1b2c3";
    auto zero = render_result("/p");
    zero["pdf_size_bytes"] = 0;
    auto blank_path = render_result("   ");
    auto nul_name = render_result("/p");
    nul_name["contact_name"] = std::string("a\0b", 3);
    auto extra = render_result("/p");
    extra["seventh"] = 1;
    auto negative = render_result("/p");
    negative["pdf_size_bytes"] = -1;
    auto missing = render_result("/p");
    missing.erase("contact_phone_number");
    const Case cases[] = {
        {"engine code passed on", step(error_reply("render-consumer-pdf", "stage_unreadable"), 3),
         "stage_unreadable"},
        {"upper-case id", ok(upper_id), "pdf_render_failed"},
        {"seven-digit id", ok(seven), "pdf_render_failed"},
        {"empty PDF", ok(zero), "pdf_render_failed"},
        {"blank path", ok(blank_path), "pdf_render_failed"},
        {"NUL in contact", ok(nul_name), "pdf_render_failed"},
        {"seventh key", ok(extra), "pdf_render_failed"},
        {"negative size", ok(negative), "pdf_render_failed"},
        {"missing key", ok(missing), "pdf_render_failed"},
        {"engine exits 1", step(error_reply("render-consumer-pdf", "x"), 1), "pdf_render_failed"},
        {"wrong command", ok_reply("extract", render_result("/p")), "pdf_render_failed"},
    };
    for (const auto& c : cases) {
        WorkflowFixture fx;
        fx.scenario["render-consumer-pdf"] = c.step.is_string() ? step(c.step) : c.step;
        EXPECT_EQ(fx.call("generate_consumer_pdf", {{"bundleDir", "/s"}}), rejection_code(c.code))
            << c.name;
    }
}

// A rendered PDF the interface never discarded is the whole conversation:
// it goes when the window closes, or else when the program exits.
TEST(GenerateConsumerPdf, a_held_pdf_goes_at_window_close_and_at_exit) {
    WorkflowFixture fx;
    const std::string closed = fx.tmp() + "/palvatrenook-consumer-pdf-1-window.pdf";
    const std::string exited = fx.tmp() + "/palvatrenook-consumer-pdf-1-exit.pdf";
    fx.scenario["render-consumer-pdf"] = {rendering_step(closed), rendering_step(exited)};
    const auto answers = fx.run(
        {generate_line(), "!window-close",
         "discard_consumer_pdf " + nlohmann::json{{"pdfPath", closed}}.dump(), generate_line()});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]["reply"]["pdf_path"], closed);
    EXPECT_EQ(answers[2], rejection_code("pdf_not_found"));
    EXPECT_EQ(answers[3]["reply"]["pdf_path"], exited);
    EXPECT_EQ(list_dir(fx.tmp()), std::vector<std::string>{});
}

}  // namespace
}  // namespace pv::test
