// The third-party sample exports and backups, through the real engine: each
// one reads without error, and chat-miner's chats give exactly the messages
// its target.json lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "android_fixtures.h"
#include "support/temp_folder.h"
#include "third_party_samples.h"

namespace pv::engine::testing {
namespace {

const std::filesystem::path kSamples = third_party_samples_dir();

nlohmann::json whatsapp_request(const std::filesystem::path& file) {
    return {{"channels", {"whatsapp_android"}},
            {"whatsapp_android_exports", {file.string()}},
            {"whatsapp_android_export_tz", "UTC"}};
}

TEST(AndroidSamples, every_whatsapp_sample_reads_and_lists_its_senders) {
    PV_SAMPLE_OR_SKIP(folder, "whatsapp");
    const std::vector<std::filesystem::path> files = {
        kSamples / "whatsapp/chat-miner/test_ddmmyy_24hrs.txt",
        kSamples / "whatsapp/chat-miner/test_mmddyy_24hrs.txt",
        kSamples / "whatsapp/chat-miner/test_[mmddyy]_24hrs.txt",
        kSamples / "whatsapp/chat-miner/test_mmddyyyy_12hrs.txt",
        kSamples / "whatsapp/chat-miner/test_yyyymmdd_24hrs.txt",
        kSamples / "whatsapp/chat-miner/testlog_5f8eadf-parent.txt",
        kSamples / "whatsapp/whatstk/pokemon.txt",
        kSamples / "whatsapp/whatstk/lorem.txt",
        kSamples / "whatsapp/whatsapp-chat-parser-website/whatsapp-chat-parser-example.zip",
    };
    for (const auto& file : files) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        PrivateStage stage;
        Extraction extraction = run_extraction(whatsapp_request(file), stage.path());
        EXPECT_EQ(extraction.run.exit_code, 0) << file << extraction.run.out;
        EXPECT_TRUE(extraction.run.err.empty());
        EXPECT_FALSE(messages_of(extraction.extract, "whatsapp_android").empty()) << file;

        EngineRun inspection =
            run_engine("inspect-whatsapp-android-export", {{"path", file.string()}});
        EXPECT_EQ(inspection.exit_code, 0) << file << inspection.out;
        EXPECT_TRUE(inspection.err.empty());
        EXPECT_FALSE(inspection.reply["result"]["sender_labels"].empty()) << file;
    }
}

TEST(AndroidSamples, chat_miner_chats_give_the_target_messages) {
    PV_SAMPLE_OR_SKIP(folder, "whatsapp/chat-miner");
    std::ifstream in(kSamples / "whatsapp/chat-miner/target.json");
    auto target = nlohmann::json::parse(in);
    std::vector<std::tuple<std::string, std::string, std::string>> expected;
    for (const auto& row : target) {
        // target.json writes the local time without a zone; UTC keeps it.
        expected.emplace_back(row["timestamp"].get<std::string>() + ".000Z", row["author"],
                              row["message"]);
    }
    // chat-miner drops "John Doe:." (no space after the colon); John Doe
    // writes the chat's other lines, so here it is his message ".".
    expected.emplace_back("2019-01-20T11:23:00.000Z", "John Doe", ".");
    std::sort(expected.begin(), expected.end());
    for (const char* name :
         {"test_ddmmyy_24hrs.txt", "test_mmddyy_24hrs.txt", "test_[mmddyy]_24hrs.txt",
          "test_mmddyyyy_12hrs.txt", "test_yyyymmdd_24hrs.txt"}) {
        PrivateStage stage;
        Extraction extraction =
            run_extraction(whatsapp_request(kSamples / "whatsapp/chat-miner" / name), stage.path());
        ASSERT_EQ(extraction.run.exit_code, 0) << name << extraction.run.out;
        std::vector<std::tuple<std::string, std::string, std::string>> got;
        for (const auto& message : messages_of(extraction.extract, "whatsapp_android")) {
            if (!message["system_event"].is_null()) continue;
            std::string text = message["text"];
            // chat-miner joins continuation lines with a space.
            std::replace(text.begin(), text.end(), '\n', ' ');
            got.emplace_back(message["time_utc"], message["sender_name"], text);
            EXPECT_EQ(message["direction"], "unconfirmed");
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << name;
    }
}

TEST(AndroidSamples, sms_backup_samples_read) {
    PV_SAMPLE_OR_SKIP(folder, "sms_backup_restore/sms-backup-reader-2");
    struct Case {
        const char* file;
        const char* contact;
        std::size_t messages;
        std::size_t attachments;
    };
    const Case cases[] = {
        {"sms_small.xml", "+15550000001", 4, 0},
        {"sms_and_mms.xml", "+15550000001", 29, 0},
        {"sms_and_mms.xml", "+15550000006", 6, 0},
        {"sms_and_mms.xml", "+15550000011", 2, 2},
    };
    for (const Case& c : cases) {
        PrivateStage stage;
        nlohmann::json request = {
            {"backup_path",
             (kSamples / "sms_backup_restore/sms-backup-reader-2" / c.file).string()},
            {"channels", {"sms_android"}},
            {"contact", c.contact}};
        Extraction extraction = run_extraction(request, stage.path());
        ASSERT_EQ(extraction.run.exit_code, 0) << c.file << extraction.run.out;
        EXPECT_TRUE(extraction.run.err.empty());
        const auto messages = messages_of(extraction.extract, "sms_android");
        EXPECT_EQ(messages.size(), c.messages) << c.file << " " << c.contact;
        std::size_t attachments = 0;
        for (const auto& message : messages) {
            for (const auto& attachment : message["attachments"]) {
                EXPECT_FALSE(attachment["missing"].get<bool>());
                EXPECT_TRUE(std::filesystem::is_regular_file(
                    stage.path() / "attachments" / attachment["stage_name"].get<std::string>()));
                ++attachments;
            }
        }
        EXPECT_EQ(attachments, c.attachments) << c.file << " " << c.contact;
        // The owner (+15550000007 sends the sample's MMS) is no participant.
        for (const auto& conversation : extraction.extract["channels"][0]["conversations"]) {
            for (const auto& participant : conversation["participants"]) {
                EXPECT_NE(participant["handle"], "+15550000007") << conversation["id"];
            }
        }
    }
}

}  // namespace
}  // namespace pv::engine::testing
