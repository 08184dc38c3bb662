// The records the host reads strictly: exactly their keys, and the bundle
// sub-command writing the same extraction into a folder of the caller's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/engine_process.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::set<std::string> keys(const json& object) {
    std::set<std::string> out;
    for (const auto& [key, value] : object.items()) out.insert(key);
    return out;
}

class ExtractCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::IosBackupFixture fixture(temp_.path() / "backup", testing::IosVersion::ios16);
        testing::build_standard_backup(fixture, true);
        fixture.finish();
    }
    json request(const std::string& output_key, const std::string& output) {
        return {{"backup_path", (temp_.path() / "backup").string()},
                {"channels", {"sms_ios", "whatsapp_ios"}},
                {"contact", testing::kPersonE164},
                {"start", testing::kRangeStart},
                {"end", testing::kRangeEnd},
                {output_key, output},
                {"include_direct_chats", true},
                {"include_group_chats", false},
                {"requested_scope", {{"schema_version", "1.0.0"}}},
                {"whatsapp_android_exports", json::array()}};
    }
    testing::TempFolder temp_;
};

TEST_F(ExtractCommands, consumer_result_holds_exactly_its_record) {
    testing::PrivateStage stage;
    auto run = testing::run_engine("extract-consumer", request("workspace_dir", stage.text()));
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(keys(run.reply), (std::set<std::string>{"ok", "command", "result"}));
    const auto& result = run.reply["result"];
    EXPECT_EQ(keys(result),
              (std::set<std::string>{"bundle_dir", "extract_json_path", "stage_json_path",
                                     "channel_count", "conversation_count", "message_count",
                                     "attachment_count", "signature_count", "bundle_zip_exists",
                                     "consumer_diagnostics"}));
    EXPECT_EQ(result["bundle_dir"], stage.text());
    EXPECT_EQ(result["extract_json_path"], stage.text() + "/extract.json");
    EXPECT_EQ(result["stage_json_path"], stage.text() + "/consumer_stage.json");
    const auto& trace = result["consumer_diagnostics"];
    EXPECT_EQ(keys(trace),
              (std::set<std::string>{"schema", "source_checks", "history", "backup_encryption"}));
    const std::set<std::string> stages = {
        "source_validation",         "date_filter_validation", "channel_sms_ios",
        "channel_whatsapp_ios",      "snapshot_verify",        "extract_assembly",
        "attachment_source_mapping", "consumer_staging",       "snapshot_cleanup"};
    for (const auto& event : trace["history"]) {
        EXPECT_EQ(keys(event), (std::set<std::string>{"stage", "status", "elapsed_ms"}));
        EXPECT_TRUE(stages.count(event["stage"])) << event["stage"];
        EXPECT_EQ(event["status"], "completed");
    }
    EXPECT_LE(trace["source_checks"].size(), 5u);
    // The interface's scope record reaches extract.json unchanged.
    std::ifstream in(stage.path() / "extract.json");
    json extract = json::parse(in);
    EXPECT_EQ(extract["selection"]["requested_scope"], json({{"schema_version", "1.0.0"}}));
    EXPECT_EQ(extract["selection"]["date_range"]["end_utc_ms"].get<std::int64_t>(),
              testing::utc_ms(testing::kRangeEnd, 23, 59, 59, 999));
}

TEST_F(ExtractCommands, bundle_is_written_into_the_given_folder) {
    fs::path bundle = temp_.path() / "Palvatrenook_bundle";
    fs::create_directories(bundle);
    auto run = testing::run_engine("extract", request("bundle_dir", bundle.string()));
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(run.err.empty());
    const auto& result = run.reply["result"];
    EXPECT_EQ(keys(result), (std::set<std::string>{"bundle", "internal_stdout_line_count",
                                                   "internal_stderr_line_count"}));
    const auto& b = result["bundle"];
    EXPECT_EQ(keys(b), (std::set<std::string>{
                           "bundle_dir", "bundle_files", "json_files_parse", "channel_count",
                           "conversation_count", "message_count", "attachment_count",
                           "signature_count", "preview_pdf_exists", "renderings_json_exists"}));
    EXPECT_EQ(b["bundle_dir"], bundle.string());
    EXPECT_EQ(b["json_files_parse"], true);
    EXPECT_EQ(b["channel_count"], 2);
    int expected = testing::standard_sms_counts(testing::IosVersion::ios16).sms_in_range +
                   testing::kWhatsAppDirectMessages;
    EXPECT_EQ(b["message_count"], expected);
    for (const auto& name : b["bundle_files"]) {
        EXPECT_TRUE(fs::is_regular_file(bundle / name.get<std::string>())) << name;
    }
    EXPECT_NE(std::find(b["bundle_files"].begin(), b["bundle_files"].end(), "extract.json"),
              b["bundle_files"].end());
    // The bundle sub-command never carries a consumer trace, even on failure.
    auto relative = testing::run_engine("extract", request("bundle_dir", "relative/dir"));
    EXPECT_EQ(relative.exit_code, 2);
    EXPECT_FALSE(relative.reply["error"].contains("consumer_diagnostics"));
}

TEST_F(ExtractCommands, a_stage_that_is_not_empty_is_refused) {
    testing::PrivateStage stage;
    std::ofstream(stage.path() / "extract.json") << "{}";
    auto run = testing::run_engine("extract-consumer", request("workspace_dir", stage.text()));
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.reply["error"]["code"], "consumer_staging_failed");
    EXPECT_TRUE(run.err.empty());
}

}  // namespace
}  // namespace pv::engine
