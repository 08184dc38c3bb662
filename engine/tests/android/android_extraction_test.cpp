// Generated Android sources with known content, extracted by the real engine
// executable into a private stage: the messages, their times, directions and
// attachments come out exactly as written; bad input fails with a clear code
// and leaves nothing behind.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <random>

#include "android_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

struct Expected {
    const char* time_utc;
    const char* direction;
    const char* sender_name;  // null: not checked
    const char* text;
};

void expect_messages(const std::vector<nlohmann::json>& messages,
                     const std::vector<Expected>& expected) {
    ASSERT_EQ(messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& m = messages[i];
        EXPECT_EQ(m["time_utc"], expected[i].time_utc) << i;
        EXPECT_EQ(m["direction"], expected[i].direction) << i;
        if (expected[i].sender_name) {
            EXPECT_EQ(m["sender_name"], expected[i].sender_name) << i;
        }
        EXPECT_EQ(m["text"], expected[i].text) << i;
    }
}

std::string hex_sha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

nlohmann::json whatsapp_request(const std::vector<std::string>& files, const std::string& tz,
                                const nlohmann::json& self_names) {
    nlohmann::json request = {{"channels", {"whatsapp_android"}},
                              {"whatsapp_android_exports", files},
                              {"whatsapp_android_export_tz", tz}};
    if (!self_names.is_null()) request["whatsapp_android_self_names"] = self_names;
    return request;
}

void expect_failure(const Extraction& extraction, const char* code, int exit_code,
                    const std::filesystem::path& stage) {
    EXPECT_EQ(extraction.run.exit_code, exit_code) << extraction.run.out;
    EXPECT_TRUE(extraction.run.err.empty()) << extraction.run.err;
    ASSERT_TRUE(extraction.run.reply.is_object()) << extraction.run.out;
    EXPECT_EQ(extraction.run.reply["error"]["code"], code) << extraction.run.out;
    EXPECT_TRUE(files_below(stage).empty());
}

TEST(AndroidWhatsAppExtraction, day_first_export_with_self_name) {
    TempFolder folder;
    const auto file = folder.path() / "WhatsApp Chat with Anna.txt";
    write_file(file,
               "13/01/21, 09:15 - Anna: Good morning\n"
               "13/01/21, 09:16 - Me: Morning!\n"
               "Second line\n"
               "14/07/21, 23:30 - Anna: Summer night \xF0\x9F\x8C\x99\n");
    PrivateStage stage;
    auto extraction =
        run_extraction(whatsapp_request({file.string()}, "Europe/Berlin", {"Me"}), stage.path());
    ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    expect_messages(
        messages_of(extraction.extract, "whatsapp_android"),
        {{"2021-01-13T08:15:00.000Z", "received", "Anna", "Good morning"},
         {"2021-01-13T08:16:00.000Z", "sent", "Me", "Morning!\nSecond line"},
         {"2021-07-14T21:30:00.000Z", "received", "Anna", "Summer night \xF0\x9F\x8C\x99"}});
    const auto& conversation = extraction.extract["channels"][0]["conversations"][0];
    EXPECT_EQ(conversation["kind"], "one_to_one");
    EXPECT_EQ(conversation["title"], "Anna");
    const auto& source = extraction.extract["sources"][0];
    EXPECT_EQ(source["self_name"], "Me");
    EXPECT_EQ(source["self_name_unconfirmed"], false);
    EXPECT_EQ(source["time_zone"], "Europe/Berlin");
}

TEST(AndroidWhatsAppExtraction, month_first_twelve_hour_export_without_self_name) {
    TempFolder folder;
    const auto file = folder.path() / "chat.txt";
    write_file(file,
               "1/13/21, 9:15\xE2\x80\xAF"
               "AM - Anna: Hi\n"
               "1/13/21, 9:16\xC2\xA0p.\xC2\xA0m. - Ben: Hello\n"
               "3/14/21, 2:30 AM - Anna: in the gap\n"
               "11/7/21, 1:30 AM - Ben: repeated hour\n");
    PrivateStage stage;
    auto extraction = run_extraction(whatsapp_request({file.string()}, "America/New_York", nullptr),
                                     stage.path());
    ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    expect_messages(messages_of(extraction.extract, "whatsapp_android"),
                    {{"2021-01-13T14:15:00.000Z", "unconfirmed", "Anna", "Hi"},
                     {"2021-01-14T02:16:00.000Z", "unconfirmed", "Ben", "Hello"},
                     {"2021-03-14T07:30:00.000Z", "unconfirmed", "Anna", "in the gap"},
                     {"2021-11-07T05:30:00.000Z", "unconfirmed", "Ben", "repeated hour"}});
    const auto& source = extraction.extract["sources"][0];
    EXPECT_TRUE(source["self_name"].is_null());
    EXPECT_EQ(source["self_name_unconfirmed"], true);
}

TEST(AndroidWhatsAppExtraction, bracketed_zip_export_with_media_across_dst_changes) {
    TempFolder folder;
    const auto file = folder.path() / "export.zip";
    const std::string photo = "\xFF\xD8\xFF\xE0 not really a jpeg";
    write_zip(file, {{"_chat.txt",
                      "\xE2\x80\x8E[28.03.21, 01:59:00] Anna: before the gap\r\n"
                      "[28.03.21, 02:30:00] Me: in the gap\r\n"
                      "[31.10.21, 02:50:00] Anna: first pass\r\n"
                      "[31.10.21, 02:10:00] Me: second pass\r\n"
                      "[31.10.21, 09:00:00] Anna: \xE2\x80\x8E<attached: "
                      "00000001-PHOTO-2021-10-31-09-00-00.jpg>\r\n"
                      "[31.10.21, 09:01:00] Anna: \xE2\x80\x8E<attached: "
                      "00000002-PHOTO-2021-10-31-09-01-00.jpg>\r\n"
                      "[31.10.21, 09:02:00] Me: line one\r\n"
                      "line two\r\n"},
                     {"00000001-PHOTO-2021-10-31-09-00-00.jpg", photo},
                     {"__MACOSX/._chat.txt", "resource fork"}});
    PrivateStage stage;
    auto extraction =
        run_extraction(whatsapp_request({file.string()}, "Europe/Berlin", {"Me"}), stage.path());
    ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    const auto messages = messages_of(extraction.extract, "whatsapp_android");
    expect_messages(messages, {{"2021-03-28T00:59:00.000Z", "received", "Anna", "before the gap"},
                               {"2021-03-28T01:30:00.000Z", "sent", "Me", "in the gap"},
                               {"2021-10-31T00:50:00.000Z", "received", "Anna", "first pass"},
                               {"2021-10-31T01:10:00.000Z", "sent", "Me", "second pass"},
                               {"2021-10-31T08:00:00.000Z", "received", "Anna", ""},
                               {"2021-10-31T08:01:00.000Z", "received", "Anna", ""},
                               {"2021-10-31T08:02:00.000Z", "sent", "Me", "line one\nline two"}});
    const auto& present = messages[4]["attachments"][0];
    EXPECT_EQ(present["missing"], false);
    EXPECT_EQ(present["original_name"], "00000001-PHOTO-2021-10-31-09-00-00.jpg");
    EXPECT_EQ(present["mime_type"], "image/jpeg");
    EXPECT_EQ(present["sha256"], hex_sha256(photo));
    EXPECT_EQ(read_file(stage.path() / "attachments" / present["stage_name"].get<std::string>()),
              photo);
    const auto& absent = messages[5]["attachments"][0];
    EXPECT_EQ(absent["missing"], true);
    EXPECT_TRUE(absent["stage_name"].is_null());
    EXPECT_EQ(extraction.extract["counts"]["missing_attachment_count"], 1);
}

TEST(AndroidWhatsAppExtraction, exports_without_media_group_chats_and_markers) {
    TempFolder folder;
    const auto group = folder.path() / "group.txt";
    write_file(group,
               "28/04/21, 10:00 - Anna created group \"Trip\"\n"
               "28/04/21, 10:01 - Anna: IMG-20210428-WA0001.jpg (file attached)\n"
               "28/04/21, 10:02 - Ben: <Media omitted>\n"
               "28/04/21, 10:03 - Cleo: This message was deleted\n"
               "28/04/21, 10:04 - Me: see you <This message was edited>\n");
    const auto direct = folder.path() / "direct.txt";
    write_file(direct, "29/04/21, 10:00 - Anna: second export\n");
    PrivateStage stage;
    auto extraction = run_extraction(
        whatsapp_request({group.string(), direct.string()}, "UTC", {"Me", nullptr}), stage.path());
    ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    nlohmann::json group_chat;
    nlohmann::json direct_chat;
    for (const auto& conversation : extraction.extract["channels"][0]["conversations"]) {
        (conversation["kind"] == "group" ? group_chat : direct_chat) = conversation;
    }
    ASSERT_TRUE(group_chat.is_object());
    ASSERT_TRUE(direct_chat.is_object());
    const auto& m = group_chat["messages"];
    ASSERT_EQ(m.size(), 5u);
    EXPECT_FALSE(m[0]["system_event"].is_null());
    EXPECT_EQ(m[1]["attachments"][0]["original_name"], "IMG-20210428-WA0001.jpg");
    EXPECT_EQ(m[1]["attachments"][0]["missing"], true);
    EXPECT_EQ(m[2]["attachments"][0]["missing"], true);
    EXPECT_EQ(m[3]["unsent"], true);
    EXPECT_EQ(m[3]["text"], "");
    EXPECT_EQ(m[4]["edited"], true);
    EXPECT_EQ(m[4]["text"], "see you");
    EXPECT_EQ(m[4]["direction"], "sent");
    EXPECT_EQ(direct_chat["messages"][0]["direction"], "unconfirmed");
    EXPECT_EQ(extraction.extract["sources"][1]["self_name_unconfirmed"], true);
}

TEST(AndroidWhatsAppExtraction, dates_select_whole_utc_days) {
    TempFolder folder;
    const auto file = folder.path() / "chat.txt";
    // 00:30 in Berlin is still the day before in UTC.
    write_file(file,
               "01/05/21, 00:30 - Anna: late on the 30th in UTC\n"
               "01/05/21, 12:00 - Anna: on the 1st\n"
               "03/05/21, 12:00 - Anna: on the 3rd\n");
    PrivateStage stage;
    auto request = whatsapp_request({file.string()}, "Europe/Berlin", nullptr);
    request["start"] = "2021-05-01";
    request["end"] = "2021-05-02";
    auto extraction = run_extraction(request, stage.path());
    ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    expect_messages(messages_of(extraction.extract, "whatsapp_android"),
                    {{"2021-05-01T10:00:00.000Z", "unconfirmed", "Anna", "on the 1st"}});
}

TEST(AndroidWhatsAppExtraction, bad_exports_fail_with_a_clear_code) {
    TempFolder folder;
    const auto unsafe = folder.path() / "unsafe.zip";
    write_zip(unsafe, {{"_chat.txt", "28/04/21, 10:00 - Anna: hi\n"}, {"../../x", "escape"}});
    const auto absolute = folder.path() / "absolute.zip";
    write_zip(absolute, {{"_chat.txt", "28/04/21, 10:00 - Anna: hi\n"}, {"/tmp/x", "escape"}});
    const auto undated = folder.path() / "undated.txt";
    write_file(undated, "Anna, 28 April 2021 at 10:00: hi\n");
    const auto good = folder.path() / "good.txt";
    write_file(good, "28/04/21, 10:00 - Anna: hi\n");
    const auto two_chats = folder.path() / "two.zip";
    write_zip(two_chats, {{"a.txt", "28/04/21, 10:00 - Anna: hi\n"},
                          {"b.txt", "28/04/21, 10:00 - Anna: hi\n"}});
    struct Case {
        std::string file;
        std::string tz;
        const char* code;
        int exit_code;
    };
    const Case cases[] = {
        {unsafe.string(), "UTC", "unsafe_attachment_path", 3},
        {absolute.string(), "UTC", "unsafe_attachment_path", 3},
        {undated.string(), "UTC", "whatsapp_android_export_missing", 3},
        {good.string(), "Mars/Olympus", "python_request_invalid", 2},
        {(folder.path() / "missing.txt").string(), "UTC", "whatsapp_android_export_missing", 3},
        {two_chats.string(), "UTC", "whatsapp_android_export_missing", 3},
    };
    for (const Case& c : cases) {
        PrivateStage stage;
        auto extraction = run_extraction(whatsapp_request({c.file}, c.tz, nullptr), stage.path());
        expect_failure(extraction, c.code, c.exit_code, stage.path());
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path().parent_path() / "x"));
}

TEST(AndroidWhatsAppInspection, lists_senders_in_first_seen_order) {
    TempFolder folder;
    const auto file = folder.path() / "chat.zip";
    write_zip(file, {{"WhatsApp Chat with Trip/WhatsApp Chat with Trip.txt",
                      "28/04/21, 10:00 - Anna created group \"Trip\"\n"
                      "28/04/21, 10:01 - Ben: hi\n"
                      "28/04/21, 10:02 - \xE2\x80\x8E"
                      "Anna: hello\n"
                      "28/04/21, 10:03 - Ben: again\n"
                      "28/04/21, 10:04 - +49 151 2345678: me\n"}});
    auto run = run_engine("inspect-whatsapp-android-export", {{"path", file.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(run.err.empty());
    EXPECT_EQ(run.reply["result"],
              nlohmann::json({{"sender_labels", {"Ben", "Anna", "+49 151 2345678"}}}));

    auto missing = run_engine("inspect-whatsapp-android-export",
                              {{"path", (folder.path() / "none.txt").string()}});
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(missing.reply["error"]["code"], "whatsapp_android_export_missing");
    auto relative = run_engine("inspect-whatsapp-android-export", {{"path", "chat.txt"}});
    EXPECT_EQ(relative.exit_code, 2);
    EXPECT_TRUE(relative.err.empty());
}

TEST(AndroidWhatsAppInspection, caps_the_label_list_below_the_reply_limit) {
    TempFolder folder;
    const auto file = folder.path() / "many.txt";
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "28/04/21, 10:00 - " + std::string(90, 'a') + std::to_string(i) + ": hi\n";
    }
    write_file(file, text);
    auto run = run_engine("inspect-whatsapp-android-export", {{"path", file.string()}});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_LT(run.out.size(), 262144u);
    const auto& labels = run.reply["result"]["sender_labels"];
    EXPECT_GT(labels.size(), 1000u);
    EXPECT_EQ(labels[0], std::string(90, 'a') + "0");
}

std::string sms(const std::string& address, long long date, int type, const std::string& body,
                const std::string& contact_name = "null") {
    return "  <sms protocol=\"0\" address=\"" + address + "\" date=\"" + std::to_string(date) +
           "\" type=\"" + std::to_string(type) + "\" subject=\"null\" body=\"" + body +
           "\" toa=\"null\" sc_toa=\"null\" service_center=\"null\" read=\"1\" status=\"-1\" "
           "locked=\"0\" date_sent=\"0\" sub_id=\"-1\" readable_date=\"x\" contact_name=\"" +
           contact_name + "\" />\n";
}

TEST(AndroidSmsExtraction, sms_and_group_mms_with_a_large_image) {
    std::mt19937 random(7);
    std::string image(15 * 1024 * 1024, '\0');
    for (char& c : image) c = static_cast<char>(random());
    const std::string records =
        sms("+15550000001", 1610000000000, 1, "Hi &#55357;&#56832;", "Anna") +
        sms("(555) 000-0001", 1610000001000, 2, "Hello back&#10;second line") +
        sms("+15550000001", 1610000002000, 3, "a draft") +
        sms("+15550000001", 1610000003000, 5, "failed to send") +
        sms("+15550000001", 1610000004000, 1, "null") +
        sms("+15550000002", 1610000005000, 1, "someone else") +
        "  <mms date=\"1610000006000\" msg_box=\"1\" address=\"+15550000001~+15550000003\" "
        "sub=\"null\" m_type=\"132\" text_only=\"0\">\n"
        "    <parts>\n"
        "      <part seq=\"-1\" ct=\"application/smil\" name=\"null\" text=\"&lt;smil/&gt;\" />\n"
        "      <part seq=\"0\" ct=\"text/plain\" name=\"null\" text=\"group hello\" />\n"
        "      <part seq=\"0\" ct=\"image/png\" name=\"photo.png\" text=\"null\" data=\"" +
        base64(image) +
        "\" />\n"
        "    </parts>\n"
        "    <addrs>\n"
        "      <addr address=\"+15550000003\" type=\"137\" charset=\"106\" />\n"
        "      <addr address=\"+15550000001\" type=\"151\" charset=\"106\" />\n"
        "      <addr address=\"+15550009999\" type=\"151\" charset=\"106\" />\n"
        "    </addrs>\n"
        "  </mms>\n"
        "  <mms date=\"1610000007\" msg_box=\"2\" address=\"+15550000001\" sub=\"null\">\n"
        "    <parts><part seq=\"0\" ct=\"text/plain\" text=\"mms to anna\" /></parts>\n"
        "    <addrs><addr address=\"insert-address-token\" type=\"137\" /></addrs>\n"
        "  </mms>\n";
    TempFolder folder;
    const auto file = folder.path() / "sms.xml";
    write_file(file, sms_backup(records));
    PrivateStage stage;
    auto extraction = run_extraction({{"backup_path", file.string()},
                                      {"channels", {"sms_android"}},
                                      {"contact", "+15550000001"}},
                                     stage.path());
    ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    EXPECT_TRUE(extraction.run.err.empty());
    const auto& conversations = extraction.extract["channels"][0]["conversations"];
    ASSERT_EQ(conversations.size(), 2u);
    const auto& direct = conversations[0];
    EXPECT_EQ(direct["kind"], "one_to_one");
    std::vector<nlohmann::json> direct_messages(direct["messages"].begin(),
                                                direct["messages"].end());
    expect_messages(direct_messages,
                    {{"2021-01-07T06:13:20.000Z", "received", nullptr, "Hi \xF0\x9F\x98\x80"},
                     {"2021-01-07T06:13:21.000Z", "sent", nullptr, "Hello back\nsecond line"},
                     {"2021-01-07T06:13:24.000Z", "received", nullptr, ""},
                     {"2021-01-07T06:13:27.000Z", "sent", nullptr, "mms to anna"}});
    EXPECT_EQ(extraction.extract["contact_name"], "Anna");

    const auto& group_conversation = conversations[1];
    EXPECT_EQ(group_conversation["kind"], "group");
    ASSERT_EQ(group_conversation["messages"].size(), 1u);
    const auto& mms = group_conversation["messages"][0];
    EXPECT_EQ(mms["text"], "group hello");
    EXPECT_EQ(mms["service"], "MMS");
    std::string sender_handle;
    for (const auto& p : group_conversation["participants"]) {
        if (p["id"] == mms["sender"]) sender_handle = p["handle"];
    }
    EXPECT_EQ(sender_handle, "+15550000003");
    const auto& attachment = mms["attachments"][0];
    EXPECT_EQ(attachment["size_bytes"], image.size());
    EXPECT_EQ(attachment["sha256"], hex_sha256(image));
    EXPECT_EQ(attachment["mime_type"], "image/png");
    EXPECT_EQ(attachment["original_name"], "photo.png");
    const std::string description = extraction.extract["sources"][0]["description"];
    EXPECT_NE(description.find("2 drafts, unsent or failed messages"), std::string::npos)
        << description;
}

TEST(AndroidSmsExtraction, damaged_records_and_files) {
    const std::string good =
        sms("+15550000001", 1610000000000, 1, "one") + sms("+15550000001", 1610000001000, 1, "two");
    const std::string truncated_part =
        "  <mms date=\"1610000002000\" msg_box=\"1\" address=\"+15550000001\">\n"
        "    <parts><part seq=\"0\" ct=\"image/jpeg\" name=\"a.jpg\" data=\"iVBORw0KGgo\" />"
        "<part seq=\"0\" ct=\"text/plain\" text=\"kept\" /></parts>\n"
        "    <addrs><addr address=\"+15550000001\" type=\"137\" /></addrs>\n"
        "  </mms>\n";
    TempFolder folder;
    const auto damaged = folder.path() / "damaged.xml";
    write_file(damaged, sms_backup(good + truncated_part));
    {
        PrivateStage stage;
        auto extraction = run_extraction(
            {{"backup_path", damaged.string()}, {"channels", {"sms_android"}}}, stage.path());
        ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
        const auto messages = messages_of(extraction.extract, "sms_android");
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[2]["text"], "kept");
        EXPECT_EQ(messages[2]["attachments"][0]["missing"], true);
        const std::string description = extraction.extract["sources"][0]["description"];
        EXPECT_NE(description.find("1 attachment could not be decoded"), std::string::npos);
    }

    const auto malformed = folder.path() / "malformed.xml";
    write_file(malformed,
               sms_backup(good + "  <sms address=\"+15550000001\" date=\"1\" <oops/>\n" + good));
    const auto cut = folder.path() / "cut.xml";
    write_file(cut, sms_backup(good).substr(0, sms_backup(good).size() - 40));
    const auto not_sms = folder.path() / "other.xml";
    write_file(not_sms, "<?xml version=\"1.0\"?><html><body/></html>\n");
    const auto doctype = folder.path() / "doctype.xml";
    write_file(doctype,
               "<?xml version=\"1.0\"?><!DOCTYPE smses [<!ENTITY a \"aaaa\">]>"
               "<smses><sms address=\"+15550000001\" date=\"1\" type=\"1\" body=\"&a;\"/></smses>");
    struct Case {
        std::filesystem::path file;
        const char* code;
    };
    const Case cases[] = {
        {not_sms, "consumer_source_missing"},
        {doctype, "consumer_source_missing"},
        {folder.path() / "missing.xml", "consumer_source_missing"},
    };
    for (const Case& c : cases) {
        PrivateStage stage;
        auto extraction = run_extraction(
            {{"backup_path", c.file.string()}, {"channels", {"sms_android"}}}, stage.path());
        expect_failure(extraction, c.code, 3, stage.path());
    }
    {
        // A broken record is skipped, and the records after it are read.
        PrivateStage stage;
        auto extraction = run_extraction(
            {{"backup_path", malformed.string()}, {"channels", {"sms_android"}}}, stage.path());
        ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
        EXPECT_EQ(messages_of(extraction.extract, "sms_android").size(), 4u);
        const std::string description = extraction.extract["sources"][0]["description"];
        EXPECT_NE(description.find("1 malformed record skipped"), std::string::npos) << description;
    }
    {
        // A file cut off at its end keeps the records before the cut.
        PrivateStage stage;
        auto extraction = run_extraction(
            {{"backup_path", cut.string()}, {"channels", {"sms_android"}}}, stage.path());
        ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
        EXPECT_EQ(messages_of(extraction.extract, "sms_android").size(), 1u);
        const std::string description = extraction.extract["sources"][0]["description"];
        EXPECT_NE(description.find("ends early"), std::string::npos);
    }
}

}  // namespace
}  // namespace pv::engine::testing
