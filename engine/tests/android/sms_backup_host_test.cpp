// SMS Backup & Restore files through the host's commands with the real
// engine behind them: what the user sees of escaped text and a data-less
// picture (the PDF, the render reply, the suggested file name), and of an
// SMS backup or a WhatsApp export the engine refuses.
#include <gtest/gtest.h>

#include <cstdio>

#include "android_fixtures.h"
#include "driver_process.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

nlohmann::json sms_request(const std::filesystem::path& file) {
    return {{"request",
             {{"backup_path", file.string()},
              {"contact", "+15550000001"},
              {"channels",
               {{"sms_ios", false},
                {"sms_android", true},
                {"whatsapp_ios_direct", false},
                {"whatsapp_ios_group", false},
                {"whatsapp_android_export", false}}}}}};
}

nlohmann::json whatsapp_request(const std::filesystem::path& file) {
    return {{"request",
             {{"contact", "+15550000001"},
              {"whatsapp_android_exports", {file.string()}},
              {"channels",
               {{"sms_ios", false},
                {"sms_android", false},
                {"whatsapp_ios_direct", false},
                {"whatsapp_ios_group", false},
                {"whatsapp_android_export", true}}}}}};
}

nlohmann::json call(pv::test::DriverProcess& driver, const std::string& command,
                    const nlohmann::json& args) {
    const std::string line = driver.call(command + " " + args.dump());
    EXPECT_FALSE(line.empty()) << command;
    return nlohmann::json::parse(line, nullptr, false);
}

// What pdftotext reads in a PDF.
std::string pdf_text(const std::string& pdf) {
    std::string text;
    FILE* pipe = ::popen(("pdftotext -enc UTF-8 '" + pdf + "' -").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

TEST(SmsBackupHost, escaped_text_and_a_data_less_picture_reach_the_pdf_and_file_name_as_meant) {
    TempFolder tmp;
    TempFolder folder;
    const auto file = folder.path() / "sms.xml";
    write_file(file,
               sms_backup("  <sms address=\"+15550000001\" date=\"1610000000000\" type=\"1\" "
                          "body=\"Tools &amp; parts\" contact_name=\"Smith &amp; Sons\" />\n"
                          "  <mms date=\"1610000001000\" msg_box=\"1\" address=\"+15550000001\">"
                          "<parts><part seq=\"0\" ct=\"image/jpeg\" name=\"photo.jpg\" "
                          "text=\"null\" data=\"\" /></parts></mms>\n"));
    pv::test::DriverProcess driver(PV_COMMAND_DRIVER_PATH, {"--engine", PV_ENGINE_EXE},
                                   {{"TMPDIR", tmp.path().string()}});
    const auto extraction = call(driver, "run_consumer_extraction", sms_request(file));
    ASSERT_EQ(extraction["reply"]["ok"], true) << extraction;
    const std::string stage = extraction["reply"]["bundle_dir"];

    const auto rendered = call(driver, "generate_consumer_pdf", {{"bundleDir", stage}});
    ASSERT_TRUE(rendered.contains("reply")) << rendered;
    EXPECT_EQ(rendered["reply"]["contact_name"], "Smith & Sons");
    const std::string text = pdf_text(rendered["reply"]["pdf_path"]);
    EXPECT_NE(text.find("Smith & Sons"), std::string::npos) << text;
    EXPECT_NE(text.find("Tools & parts"), std::string::npos) << text;
    EXPECT_NE(text.find("Attachment not available: photo.jpg"), std::string::npos) << text;
    EXPECT_EQ(text.find("&#38;"), std::string::npos) << text;
    const auto names =
        call(driver, "suggest_output_names",
             {{"phoneOwner", rendered["reply"]["contact_name"]}, {"phoneEnding", "0001"}});
    const std::string pdf_name = names["reply"]["consumer_pdf_name"];
    EXPECT_TRUE(pdf_name.starts_with("Palvatrenook_Smith_Sons_0001_")) << pdf_name;

    call(driver, "discard_consumer_pdf", {{"pdfPath", rendered["reply"]["pdf_path"]}});
    call(driver, "discard_consumer_stage", {{"bundleDir", stage}});
    driver.finish();
}

TEST(SmsBackupHost, a_refused_android_file_reaches_the_user_as_a_sentence_about_the_file) {
    TempFolder tmp;
    TempFolder folder;
    const auto good =
        "  <sms address=\"+15550000001\" date=\"1610000000000\" type=\"1\" "
        "body=\"one\" />\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* code;
    };
    const Case files[] = {
        {"broken.xml",
         "<?xml version='1.0' encoding='UTF-8'?>\nnot xml <smses>" + std::string(good) +
             "</smses>\n",
         "consumer_source_missing"},
        {"calls.xml",
         "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n"
         "<calls count=\"1\"><call number=\"+15550000001\" duration=\"5\" "
         "date=\"1610000000000\" type=\"1\" /></calls>\n",
         "consumer_source_missing"},
        {"page.xml", "<?xml version=\"1.0\"?><html><body/></html>\n", "consumer_source_missing"},
        {"damaged.zip", std::string("PK\x03\x04", 4) + std::string(200, '\x13'),
         "whatsapp_android_export_missing"},
        {"notes.txt", "shopping list\nmilk\n", "whatsapp_android_export_missing"},
    };
    pv::test::DriverProcess driver(PV_COMMAND_DRIVER_PATH, {"--engine", PV_ENGINE_EXE},
                                   {{"TMPDIR", tmp.path().string()}});
    for (const auto& [name, bytes, code] : files) {
        const auto file = folder.path() / name;
        write_file(file, bytes);
        const bool whatsapp = file.extension() != ".xml";
        const auto reply = call(driver, "run_consumer_extraction",
                                whatsapp ? whatsapp_request(file) : sms_request(file))["reply"];
        EXPECT_EQ(reply["ok"], false) << name;
        EXPECT_EQ(reply["error_kind"], code) << name << reply;
        EXPECT_EQ(reply["error"],
                  "The selected message source could not be found. Check the backup or export "
                  "file.")
            << name;
        EXPECT_EQ(reply["diagnostic_bridge_kind"], "runtime_extract_failed") << name;
    }
    driver.finish();
    EXPECT_TRUE(files_below(tmp.path()).empty());
}

}  // namespace
}  // namespace pv::engine::testing
