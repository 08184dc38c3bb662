// The whole road with the real engine in one driver session: an Android SMS
// backup made here extracted into a private stage, rendered, named, delivered with its
// attachments folder and ZIP, zipped again for sharing, finalized to a chosen
// file, and everything temporary removed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "driver_process.h"
#include "workflow_fixture.h"

namespace pv::test {
namespace {

nlohmann::json call(DriverProcess& driver, const std::string& command, const nlohmann::json& args) {
    const std::string line = driver.call(command + " " + args.dump());
    EXPECT_FALSE(line.empty()) << command;
    return line.empty() ? nlohmann::json() : nlohmann::json::parse(line);
}

// An SMS Backup & Restore file: three messages with the person, one with
// someone else.
std::string sms_backup() {
    auto sms = [](const char* address, const char* date, int type, const char* body) {
        return std::string("  <sms protocol=\"0\" address=\"") + address + "\" date=\"" + date +
               "\" type=\"" + std::to_string(type) + "\" subject=\"null\" body=\"" + body +
               "\" toa=\"null\" sc_toa=\"null\" service_center=\"null\" read=\"1\" "
               "status=\"-1\" locked=\"0\" date_sent=\"0\" readable_date=\"x\" "
               "contact_name=\"Robin Vale\" />\n";
    };
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
               "<smses count=\"4\" backup_set=\"1\" backup_date=\"1710000000000\" "
               "type=\"full\">\n") +
           sms("+15550000001", "1709290000000", 1, "Are we still on for Saturday?") +
           sms("+15550000001", "1709290060000", 2, "Yes, see you at ten") +
           sms("+15550000999", "1709290100000", 1, "someone else entirely") +
           sms("+15550000001", "1709290200000", 1, "Bring the keys &amp; the map") + "</smses>\n";
}

TEST(RealEngineWorkflow, extract_render_name_deliver_zip_finalize) {
    WorkflowFixture fx;
    make_dirs(fx.path("chosen"));
    write_file(fx.path("sms-backup.xml"), sms_backup());
    DriverProcess driver(PV_COMMAND_DRIVER_PATH, {"--engine", PV_ENGINE_PATH}, fx.environment);

    const auto extraction = call(driver, "run_consumer_extraction",
                                 {{"request",
                                   {{"backup_path", fx.path("sms-backup.xml")},
                                    {"contact", "+15550000001"},
                                    {"channels",
                                     {{"sms_ios", false},
                                      {"sms_android", true},
                                      {"whatsapp_ios_direct", false},
                                      {"whatsapp_ios_group", false},
                                      {"whatsapp_android_export", false}}}}}});
    ASSERT_EQ(extraction["reply"]["ok"], true) << extraction;
    EXPECT_EQ(extraction["reply"]["message_count"], 3) << extraction;
    const std::string stage = extraction["reply"]["bundle_dir"];

    const auto rendered = call(driver, "generate_consumer_pdf", {{"bundleDir", stage}});
    ASSERT_TRUE(rendered.contains("reply")) << rendered;
    const std::string pdf = rendered["reply"]["pdf_path"];
    EXPECT_TRUE(read_file(pdf).starts_with("%PDF"));
    EXPECT_EQ(rendered["reply"]["pdf_size_bytes"].get<std::uint64_t>(), read_file(pdf).size());

    const std::string phone = rendered["reply"]["contact_phone_number"];
    const std::string ending = phone.size() >= 4 ? phone.substr(phone.size() - 4) : "";
    const auto names =
        call(driver, "suggest_output_names",
             {{"phoneOwner", rendered["reply"]["contact_name"]}, {"phoneEnding", ending}});
    ASSERT_TRUE(names.contains("reply")) << names;
    const std::string pdf_name = names["reply"]["consumer_pdf_name"];
    const std::string stem = pdf_name.substr(0, pdf_name.size() - 4);

    const auto delivered = call(driver, "deliver_consumer_export",
                                {{"bundleDir", stage},
                                 {"pdfPath", pdf},
                                 {"outputParent", fx.path("chosen")},
                                 {"pdfFilename", pdf_name},
                                 {"makeZip", true}});
    ASSERT_TRUE(delivered.contains("reply")) << delivered;
    const std::string folder = fx.path("chosen/" + stem);
    EXPECT_EQ(delivered["reply"]["export_folder"], folder);
    EXPECT_EQ(delivered["reply"]["zip_path"], folder + ".zip");
    EXPECT_TRUE(read_file(folder + "/" + pdf_name).starts_with("%PDF"));
    struct stat st {};
    ASSERT_EQ(::lstat((folder + "/attachments").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // The share ZIP again from the same stage, after the first one is gone.
    ASSERT_EQ(::unlink((folder + ".zip").c_str()), 0);
    const auto zipped =
        call(driver, "create_consumer_share_zip", {{"bundleDir", stage}, {"exportFolder", folder}});
    EXPECT_EQ(zipped, (nlohmann::json{{"reply", {{"zip_path", folder + ".zip"}}}}));
    EXPECT_TRUE(read_file(folder + ".zip").starts_with("PK"));

    // The delivery took the messages out of the stage; a second one says so.
    make_dirs(fx.path("again"));
    EXPECT_EQ(call(driver, "deliver_consumer_export",
                   {{"bundleDir", stage},
                    {"pdfPath", pdf},
                    {"outputParent", fx.path("again")},
                    {"pdfFilename", pdf_name},
                    {"makeZip", false}}),
              rejection_code("consumer_stage_compacted"));
    EXPECT_TRUE(list_dir(fx.path("again")).empty());

    const auto finalized = call(driver, "finalize_consumer_pdf",
                                {{"pdfPath", pdf},
                                 {"destinationPath", fx.path("chosen/Copy.pdf")},
                                 {"replaceExisting", false}});
    EXPECT_EQ(finalized,
              (nlohmann::json{{"reply", {{"final_pdf_path", fx.path("chosen/Copy.pdf")}}}}));
    EXPECT_FALSE(exists_no_follow(pdf));
    EXPECT_EQ(call(driver, "discard_consumer_pdf", {{"pdfPath", pdf}}),
              rejection_code("pdf_not_found"));
    EXPECT_EQ(call(driver, "discard_consumer_stage", {{"bundleDir", stage}}),
              (nlohmann::json{{"reply", nullptr}}));
    EXPECT_FALSE(exists_no_follow(stage));
    driver.finish();
    EXPECT_TRUE(list_dir(fx.tmp()).empty());
}

}  // namespace
}  // namespace pv::test
