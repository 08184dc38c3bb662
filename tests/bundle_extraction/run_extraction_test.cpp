// run_extraction through the command driver: the folder it clears and makes,
// the request the engine gets, and its sentences.
#include <gtest/gtest.h>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

const std::string kExtract = "extract";
const std::string kFailed = "Extract failed.";
const std::string kExportsMissing =
    "WhatsApp export is selected, but no export files were added. Click \u201cAdd WhatsApp "
    "export\u2026\u201d and choose a .txt or .zip file.";

nlohmann::json channels(bool sms_ios, bool sms_android = false, bool wa_direct = false,
                        bool wa_group = false, bool wa_android = false) {
    return {{"sms_ios", sms_ios},
            {"sms_android", sms_android},
            {"whatsapp_ios_direct", wa_direct},
            {"whatsapp_ios_group", wa_group},
            {"whatsapp_android_export", wa_android}};
}

nlohmann::json bundle_result(std::uint64_t messages) {
    return {{"bundle",
             {{"bundle_dir", "${request:bundle_dir}"},
              {"bundle_files", {"extract.json", "manifest.json"}},
              {"json_files_parse", true},
              {"channel_count", 1},
              {"conversation_count", 1},
              {"message_count", messages},
              {"attachment_count", 0},
              {"signature_count", 0},
              {"preview_pdf_exists", false},
              {"renderings_json_exists", false}}},
            {"internal_stdout_line_count", 0},
            {"internal_stderr_line_count", 0}};
}

nlohmann::json response(bool ok, const nlohmann::json& error, const nlohmann::json& count,
                        const nlohmann::json& bundle_dir, const nlohmann::json& zip = nullptr) {
    return {{"reply",
             {{"ok", ok},
              {"error", error},
              {"sha256", nullptr},
              {"message_count", count},
              {"manifest", nullptr},
              {"bundle_dir", bundle_dir},
              {"zip_path", zip}}}};
}

std::string extraction_line(const nlohmann::json& request) {
    return "run_extraction " + nlohmann::json{{"request", request}}.dump();
}

TEST(RunExtraction, bundle_beside_the_backup_and_the_request_sent) {
    WorkflowFixture fx;
    make_dirs(fx.path("B/backup1"));
    auto result = bundle_result(12);
    result["bundle_zip_path"] = "/z.zip";
    fx.scenario[kExtract] = step(ok_reply(kExtract, result));
    const std::string folder = fx.path("B/palvatrenook_output/Palvatrenook_bundle");
    const auto answer =
        fx.call("run_extraction",
                {{"request",
                  {{"backup_path", fx.path("B/backup1")},
                   {"contact", ""},
                   {"start_date", "2024-01-01"},
                   {"channels", channels(true, false, true, false, true)},
                   {"requested_scope", {{"zeta", 1}, {"alpha", {{"y", true}, {"b", nullptr}}}}},
                   {"whatsapp_android_exports", {"/e/chat.txt"}},
                   {"whatsapp_android_export_tz", "Europe/Paris"}}}});
    EXPECT_EQ(answer, response(true, nullptr, 12, folder, "/z.zip"));
    EXPECT_EQ(list_dir(fx.path("B/palvatrenook_output")),
              std::vector<std::string>{"Palvatrenook_bundle"});
    const auto runs = fx.engine_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["stdin"],
              "{\"backup_path\":\"" + fx.path("B/backup1") +
                  "\",\"channels\":[\"sms_ios\",\"whatsapp_ios\",\"whatsapp_android\"],"
                  "\"contact\":\"\",\"start\":\"2024-01-01\",\"bundle_dir\":\"" +
                  folder +
                  "\",\"include_direct_chats\":true,\"include_group_chats\":false,"
                  "\"requested_scope\":{\"alpha\":{\"b\":null,\"y\":true},\"zeta\":1},"
                  "\"whatsapp_android_exports\":[\"/e/chat.txt\"]}");
}

TEST(RunExtraction, earlier_bundle_is_replaced_links_inside_are_not_followed) {
    WorkflowFixture fx;
    const std::string folder = fx.path("picked/Palvatrenook_bundle");
    make_dirs(folder + "/old/deeper");
    write_file(folder + "/old/deeper/f", "old");
    write_file(fx.path("outside"), "keep me");
    make_symlink(fx.path("outside"), folder + "/link");
    fx.scenario[kExtract] = step(ok_reply(kExtract, bundle_result(1)));
    const auto answer =
        fx.call("run_extraction",
                {{"request", {{"bundle_dir", fx.path("picked")}, {"channels", channels(true)}}}});
    EXPECT_EQ(answer, response(true, nullptr, 1, folder));
    EXPECT_TRUE(list_dir(folder).empty());
    EXPECT_EQ(read_file(fx.path("outside")), "keep me");
}

TEST(RunExtraction, refusals_before_the_engine) {
    WorkflowFixture fx;
    make_dirs(fx.path("file-case"));
    write_file(fx.path("file-case/Palvatrenook_bundle"), "a regular file");
    make_dirs(fx.path("keep"));
    write_file(fx.path("keep/precious"), "x");
    const std::string nul_dir = fx.path("keep") + std::string(1, '\0') + "x";
    const auto answers = fx.run({
        extraction_line({{"bundle_dir", fx.path("wa")},
                         {"channels", channels(false, false, false, false, true)}}),
        extraction_line({{"bundle_dir", fx.path("none")}, {"channels", channels(false)}}),
        extraction_line({{"channels", channels(false)}}),
        extraction_line({{"bundle_dir", fx.path("file-case")}, {"channels", channels(true)}}),
        extraction_line({{"bundle_dir", nul_dir}, {"channels", channels(true)}}),
        "!hold-installation",
        extraction_line({{"bundle_dir", fx.path("busy")}, {"channels", channels(true)}}),
    });
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[0], response(false, kExportsMissing, nullptr, fx.path("wa")));
    EXPECT_EQ(answers[1],
              response(false, "Choose at least one message type.", nullptr, fx.path("none")));
    EXPECT_EQ(answers[2], response(false, "Choose at least one message type.", nullptr, nullptr));
    EXPECT_EQ(answers[3],
              response(false, kFailed, nullptr, fx.path("file-case/Palvatrenook_bundle")));
    EXPECT_EQ(answers[4]["reply"]["error"], kFailed);
    EXPECT_EQ(
        answers[6],
        response(false, "Palvatrenook cannot start extraction while an update is being installed.",
                 nullptr, nullptr));
    EXPECT_FALSE(exists_no_follow(fx.path("wa")));
    EXPECT_FALSE(exists_no_follow(fx.path("busy")));
    EXPECT_EQ(read_file(fx.path("file-case/Palvatrenook_bundle")), "a regular file");
    EXPECT_EQ(read_file(fx.path("keep/precious")), "x");
    EXPECT_TRUE(fx.engine_runs().empty());
}

TEST(RunExtraction, engine_outcomes) {
    struct Case {
        std::string name;
        nlohmann::json channels;
        nlohmann::json step;
        bool ok;
        nlohmann::json error;
        nlohmann::json count;
    };
    const std::string no_messages =
        "No messages matched that contact and date range. Try widening the date range or "
        "checking the contact.";
    auto no_extract_json = bundle_result(3);
    no_extract_json["bundle"]["bundle_files"] = {"Extract.json", "sub/extract.json"};
    auto no_channel = bundle_result(3);
    no_channel["bundle"]["channel_count"] = 0;
    auto unparsed = bundle_result(3);
    unparsed["bundle"]["json_files_parse"] = false;
    auto eleventh = bundle_result(3);
    eleventh["bundle"]["extra"] = 1;
    const Case cases[] = {
        {"only iPhone SMS, nothing", channels(true), step(ok_reply(kExtract, bundle_result(0))),
         false, no_messages, 0},
        {"two SMS kinds, nothing", channels(true, true), step(ok_reply(kExtract, bundle_result(0))),
         true, nullptr, 0},
        {"exports required", channels(true),
         step(error_reply(kExtract, "whatsapp_android_exports_required"), 2), false,
         kExportsMissing, nullptr},
        {"other engine code", channels(true),
         step(error_reply(kExtract, "ios_manifest_missing"), 2), false, kFailed, nullptr},
        {"no extract.json", channels(true), step(ok_reply(kExtract, no_extract_json)), false,
         kFailed, nullptr},
        {"no channel", channels(true), step(ok_reply(kExtract, no_channel)), false, kFailed,
         nullptr},
        {"unparsed", channels(true), step(ok_reply(kExtract, unparsed)), false, kFailed, nullptr},
        {"eleventh key", channels(true), step(ok_reply(kExtract, eleventh)), false, kFailed,
         nullptr},
    };
    for (const auto& c : cases) {
        WorkflowFixture fx;
        fx.scenario[kExtract] = c.step;
        const std::string folder = fx.path("p/Palvatrenook_bundle");
        const auto answer =
            fx.call("run_extraction",
                    {{"request", {{"bundle_dir", fx.path("p")}, {"channels", c.channels}}}});
        EXPECT_EQ(answer, response(c.ok, c.error, c.count, folder)) << c.name;
        EXPECT_TRUE(exists_no_follow(folder)) << c.name;
    }
}

TEST(RunExtraction, timeout_leaves_the_folder) {
    WorkflowFixture fx;
    auto slow = step(ok_reply(kExtract, bundle_result(1)));
    slow["delay_ms"] = 3000;
    fx.scenario[kExtract] = slow;
    fx.environment["PV_TEST_ENGINE_TIME_LIMIT_MS"] = "300";
    const std::string folder = fx.path("t/Palvatrenook_bundle");
    EXPECT_EQ(fx.call("run_extraction",
                      {{"request", {{"bundle_dir", fx.path("t")}, {"channels", channels(true)}}}}),
              response(false, kFailed, nullptr, folder));
    EXPECT_TRUE(exists_no_follow(folder));
}

}  // namespace
}  // namespace pv::test
