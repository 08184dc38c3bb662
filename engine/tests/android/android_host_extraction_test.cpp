// An Android SMS backup and a WhatsApp export extracted through the host's
// run_consumer_extraction (the command driver with the real engine): the
// registered stage holds exactly the messages written into the fixtures.
#include <gtest/gtest.h>

#include "android_fixtures.h"
#include "driver_process.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

TEST(AndroidHostExtraction, sms_and_whatsapp_through_run_consumer_extraction) {
    TempFolder tmp;  // the host's and the engine's temporary directory
    TempFolder folder;
    const auto sms_file = folder.path() / "sms.xml";
    write_file(sms_file,
               sms_backup("  <sms address=\"+15550000001\" date=\"1610000000000\" type=\"1\" "
                          "body=\"Hi &#55357;&#56832;\" contact_name=\"Anna\" />\n"
                          "  <sms address=\"+15550000002\" date=\"1610000001000\" type=\"1\" "
                          "body=\"someone else\" />\n"));
    const auto export_file = folder.path() / "WhatsApp Chat with Anna.zip";
    write_zip(export_file, {{"WhatsApp Chat with Anna.txt",
                             "13/01/21, 09:15 - Anna: Good morning\n"
                             "13/01/21, 09:16 - Me: IMG-20210113-WA0001.jpg (file attached)\n"
                             "a caption\n"},
                            {"IMG-20210113-WA0001.jpg", "jpeg bytes"}});

    const nlohmann::json request = {{"backup_path", sms_file.string()},
                                    {"contact", "+15550000001"},
                                    {"channels",
                                     {{"sms_ios", false},
                                      {"sms_android", true},
                                      {"whatsapp_ios_direct", false},
                                      {"whatsapp_ios_group", false},
                                      {"whatsapp_android_export", true}}},
                                    {"requested_scope", nullptr},
                                    {"whatsapp_android_exports", {export_file.string()}},
                                    {"whatsapp_android_export_tz", "Europe/Berlin"},
                                    {"whatsapp_android_self_names", {"Me"}}};
    pv::test::DriverProcess driver(PV_COMMAND_DRIVER_PATH, {"--engine", PV_ENGINE_EXE},
                                   {{"TMPDIR", tmp.path().string()}});
    const std::string answer =
        driver.call("run_consumer_extraction " + nlohmann::json({{"request", request}}).dump());
    const auto reply = nlohmann::json::parse(answer, nullptr, false);
    ASSERT_TRUE(reply.contains("reply")) << answer;
    ASSERT_EQ(reply["reply"]["ok"], true) << answer;
    EXPECT_EQ(reply["reply"]["message_count"], 3);
    const std::string stage = reply["reply"]["bundle_dir"];
    const auto extract =
        nlohmann::json::parse(read_file(std::filesystem::path(stage) / "extract.json"));

    const auto sms = messages_of(extract, "sms_android");
    ASSERT_EQ(sms.size(), 1u);
    EXPECT_EQ(sms[0]["text"], "Hi \xF0\x9F\x98\x80");
    EXPECT_EQ(sms[0]["time_utc"], "2021-01-07T06:13:20.000Z");
    const auto whatsapp = messages_of(extract, "whatsapp_android");
    ASSERT_EQ(whatsapp.size(), 2u);
    EXPECT_EQ(whatsapp[0]["time_utc"], "2021-01-13T08:15:00.000Z");
    EXPECT_EQ(whatsapp[0]["direction"], "received");
    EXPECT_EQ(whatsapp[1]["direction"], "sent");
    EXPECT_EQ(whatsapp[1]["text"], "a caption");
    const auto& attachment = whatsapp[1]["attachments"][0];
    EXPECT_EQ(read_file(std::filesystem::path(stage) / "attachments" /
                        attachment["stage_name"].get<std::string>()),
              "jpeg bytes");

    EXPECT_EQ(
        driver.call("discard_consumer_stage " + nlohmann::json({{"bundleDir", stage}}).dump()),
        R"({"reply":null})");
    EXPECT_FALSE(std::filesystem::exists(stage));
    driver.finish();
}

}  // namespace
}  // namespace pv::engine::testing
