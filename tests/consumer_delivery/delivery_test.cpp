// deliver_consumer_export: the checks in front of the engine and the reply
// paths held against the ones the host derives.
#include <gtest/gtest.h>

#include <functional>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

const std::string kDeliver = "deliver-consumer-export";
const std::string kName = "Palvatrenook_Jane_Doe_1234_0a1b2c3d.pdf";
const std::string kStem = "Palvatrenook_Jane_Doe_1234_0a1b2c3d";

struct DeliveryFixture : WorkflowFixture {
    std::string stage = tmp() + "/palvatrenook-consumer-anything";
    std::string pdf = tmp() + "/palvatrenook-consumer-render1.pdf";
    std::string out = path("out");

    DeliveryFixture() {
        make_dirs(stage);
        write_file(pdf, "%PDF");
        make_dirs(out);
    }

    nlohmann::json args(const std::string& output_parent, bool make_zip = false,
                        const std::string& name = kName) const {
        return {{"bundleDir", stage},
                {"pdfPath", pdf},
                {"outputParent", output_parent},
                {"pdfFilename", name},
                {"makeZip", make_zip}};
    }

    // The reply an honest engine gives, from the request it received.
    static nlohmann::json honest(bool zip) {
        nlohmann::json result = {
            {"export_folder", "${request:output_parent}/" + kStem},
            {"pdf_path", "${request:output_parent}/" + kStem + "/" + kName},
            {"attachments_folder", "${request:output_parent}/" + kStem + "/attachments"},
            {"attachment_count", 3},
            {"private_stage_compacted", true}};
        if (zip) result["zip_path"] = "${request:output_parent}/" + kStem + ".zip";
        return result;
    }
};

nlohmann::json delivered(const std::string& parent, bool zip) {
    nlohmann::json r = nlohmann::json::parse(
        R"({"export_folder":"","pdf_path":"","attachments_folder":"","zip_path":null,)"
        R"("attachment_count":3,"private_stage_compacted":true})");
    r["export_folder"] = parent + "/" + kStem;
    r["pdf_path"] = parent + "/" + kStem + "/" + kName;
    r["attachments_folder"] = parent + "/" + kStem + "/attachments";
    if (zip) r["zip_path"] = parent + "/" + kStem + ".zip";
    return {{"reply", r}};
}

TEST(Delivery, honest_engine_and_the_request_it_receives) {
    DeliveryFixture fx;
    fx.scenario[kDeliver] = {step(ok_reply(kDeliver, DeliveryFixture::honest(false))),
                             step(ok_reply(kDeliver, DeliveryFixture::honest(true)))};
    make_symlink(fx.tmp(), fx.path("tmp-alias"));
    auto via_alias = fx.args(fx.out + "//./");
    via_alias["bundleDir"] = fx.path("tmp-alias/palvatrenook-consumer-anything");
    const auto answers = fx.run({"deliver_consumer_export " + via_alias.dump(),
                                 "deliver_consumer_export " + fx.args(fx.out, true).dump()});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], delivered(fx.out, false));
    EXPECT_EQ(answers[1], delivered(fx.out, true));
    const auto runs = fx.engine_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["stdin"], R"({"bundle_dir":")" + fx.stage + R"(","temp_pdf_path":")" +
                                    fx.pdf + R"(","output_parent":")" + fx.out +
                                    R"(","pdf_filename":")" + kName + R"(","make_zip":false})");
    EXPECT_NE(runs[1]["stdin"].get<std::string>().find("\"make_zip\":true"), std::string::npos);
}

TEST(Delivery, checks_in_order) {
    DeliveryFixture fx;
    make_dirs(fx.stage + "/inside");
    make_dirs(fx.stage + "-sibling");
    make_symlink(fx.out, fx.path("out-link"));
    make_dirs(fx.path("elsewhere/palvatrenook-consumer-x"));
    make_symlink(fx.stage, fx.tmp() + "/palvatrenook-consumer-link");
    fx.scenario[kDeliver] = step(ok_reply(kDeliver, DeliveryFixture::honest(false)));

    struct Case {
        std::string name;
        nlohmann::json args;
        std::string code;  // empty: delivered
    };
    auto with = [&](const char* key, const nlohmann::json& value) {
        auto a = fx.args(fx.out);
        a[key] = value;
        return a;
    };
    auto bad_name_missing_pdf = with("pdfFilename", "Palvatrenook_Jane_1234_0a1b2c3d.PDF");
    bad_name_missing_pdf["pdfPath"] = fx.tmp() + "/palvatrenook-consumer-gone.pdf";
    const std::string invalid = "invalid_consumer_export_request";
    const Case cases[] = {
        {"bad name beats a missing PDF", bad_name_missing_pdf, invalid},
        {"lower-case prefix", with("pdfFilename", "palvatrenook_Jane_1234_0a1b2c3d.pdf"), invalid},
        {"relative pdf", with("pdfPath", "palvatrenook-consumer-render1.pdf"),
         "invalid_consumer_temp_pdf"},
        {"missing pdf", with("pdfPath", fx.tmp() + "/palvatrenook-consumer-gone.pdf"),
         "pdf_not_found"},
        {"pdf elsewhere", with("pdfPath", fx.path("out")), "invalid_consumer_temp_pdf"},
        {"stage through a link", with("bundleDir", fx.tmp() + "/palvatrenook-consumer-link"),
         invalid},
        {"stage outside tmp", with("bundleDir", fx.path("elsewhere/palvatrenook-consumer-x")),
         invalid},
        {"stage relative", with("bundleDir", "palvatrenook-consumer-anything"), invalid},
        {"stage without prefix", with("bundleDir", fx.tmp()), invalid},
        {"output is the stage", with("outputParent", fx.stage), invalid},
        {"output inside the stage", with("outputParent", fx.stage + "/inside"), invalid},
        {"output is a link", with("outputParent", fx.path("out-link")), invalid},
        {"output missing", with("outputParent", fx.path("nowhere")), invalid},
        {"output relative", with("outputParent", "out"), invalid},
        {"output is a file", with("outputParent", fx.pdf), invalid},
        {"sibling with a longer name", with("outputParent", fx.stage + "-sibling"), ""},
        {"shortest valid name",
         with("pdfFilename", "Conversation_contact_unknown_unknown_0000002a.pdf"),
         "consumer_export_failed"},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back("deliver_consumer_export " + c.args.dump());
    const auto answers = fx.run(lines);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (cases[i].code.empty()) {
            EXPECT_TRUE(answers[i].contains("reply")) << cases[i].name << answers[i];
        } else {
            EXPECT_EQ(answers[i], rejection_code(cases[i].code)) << cases[i].name;
        }
    }
    // Only the last two reached the engine (the honest reply does not match
    // the other name, which is refused after the run).
    EXPECT_EQ(fx.engine_runs().size(), 2u);
}

// However the path spells it, a link is not the chosen folder: "link/."
// and "link/" would otherwise be examined as the folder behind the link.
TEST(Delivery, output_parent_through_a_link_in_any_spelling) {
    DeliveryFixture fx;
    make_symlink(fx.out, fx.path("out-link"));
    make_dirs(fx.path("sub"));
    fx.scenario[kDeliver] = step(ok_reply(kDeliver, DeliveryFixture::honest(false)));
    struct Case {
        std::string output_parent;
        bool accepted;
    };
    const Case cases[] = {
        {fx.path("out-link"), false},
        {fx.path("out-link/"), false},
        {fx.path("out-link/."), false},
        {fx.path("out-link/./"), false},
        {fx.path("out-link//.//"), false},
        {fx.path("sub/../out-link"), false},
        {fx.out + "/", true},
        {fx.out + "/.", true},
        {fx.path("sub/../out"), true},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.push_back("deliver_consumer_export " + fx.args(c.output_parent).dump());
    const auto answers = fx.run(lines);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (cases[i].accepted) {
            EXPECT_EQ(answers[i], delivered(fx.out, false)) << cases[i].output_parent;
        } else {
            EXPECT_EQ(answers[i], rejection_code("invalid_consumer_export_request"))
                << cases[i].output_parent;
        }
    }
    // The engine was only asked for the real folder, by its canonical name.
    const auto runs = fx.engine_runs();
    ASSERT_EQ(runs.size(), 3u);
    for (const auto& run : runs) {
        EXPECT_NE(run["stdin"].get<std::string>().find(R"("output_parent":")" + fx.out + R"(")"),
                  std::string::npos);
    }
}

TEST(Delivery, reply_paths_must_be_the_derived_ones) {
    struct Case {
        std::string name;
        bool make_zip;
        std::function<void(nlohmann::json&)> change;
        std::string answer;  // "ok" or a code
    };
    const Case cases[] = {
        {"export folder one byte off", false,
         [](nlohmann::json& r) {
             r["export_folder"] = r["export_folder"].get<std::string>() + "x";
         },
         "consumer_export_failed"},
        {"export folder with trailing slash", false,
         [](nlohmann::json& r) {
             r["export_folder"] = r["export_folder"].get<std::string>() + "/";
         },
         "consumer_export_failed"},
        {"pdf path in another folder", false,
         [](nlohmann::json& r) { r["pdf_path"] = "/tmp/" + kName; }, "consumer_export_failed"},
        {"attachments renamed", false,
         [](nlohmann::json& r) {
             r["attachments_folder"] = "${request:output_parent}/" + kStem + "/Attachments";
         },
         "consumer_export_failed"},
        {"zip without asking", false,
         [](nlohmann::json& r) { r["zip_path"] = "${request:output_parent}/" + kStem + ".zip"; },
         "consumer_export_failed"},
        {"zip null without asking", false, [](nlohmann::json& r) { r["zip_path"] = nullptr; },
         "ok"},
        {"zip missing although asked", true, [](nlohmann::json& r) { r.erase("zip_path"); },
         "consumer_export_failed"},
        {"zip one byte off", true,
         [](nlohmann::json& r) { r["zip_path"] = "${request:output_parent}/" + kStem + ".zi"; },
         "consumer_export_failed"},
        {"seventh key", false, [](nlohmann::json& r) { r["extra"] = 1; }, "consumer_export_failed"},
        {"no compaction flag", false, [](nlohmann::json& r) { r.erase("private_stage_compacted"); },
         "consumer_export_failed"},
    };
    for (const auto& c : cases) {
        DeliveryFixture fx;
        auto result = DeliveryFixture::honest(c.make_zip);
        c.change(result);
        fx.scenario[kDeliver] = step(ok_reply(kDeliver, result));
        const auto answer = fx.call("deliver_consumer_export", fx.args(fx.out, c.make_zip));
        if (c.answer == "ok") {
            EXPECT_EQ(answer, delivered(fx.out, c.make_zip)) << c.name;
        } else {
            EXPECT_EQ(answer, rejection_code(c.answer)) << c.name;
        }
    }
}

TEST(Delivery, engine_codes_pass_through_and_busy_gate) {
    DeliveryFixture fx;
    fx.scenario[kDeliver] = step(error_reply(kDeliver, "consumer_output_already_exists"), 3);
    const auto answers =
        fx.run({"deliver_consumer_export " + fx.args(fx.out).dump(), "!hold-installation",
                "deliver_consumer_export " + fx.args(fx.out).dump()});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], rejection_code("consumer_output_already_exists"));
    EXPECT_EQ(answers[2], rejection_code("update_operation_blocked"));
    EXPECT_EQ(fx.engine_runs().size(), 1u);
}

}  // namespace
}  // namespace pv::test
