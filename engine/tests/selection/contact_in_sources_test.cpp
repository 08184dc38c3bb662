// The person through the real engine, however a source writes her number:
// in full-width or Arabic-Indic digits as phones of some regions store it,
// in an SMS backup, a WhatsApp export and an iPhone backup. Her records are
// found, every handle keeps the text the source wrote, and another person
// written in the same digits stays another person.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "android/android_fixtures.h"
#include "selection/numbers_in_other_digits.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

using nlohmann::json;

std::set<std::string> texts_of(const std::vector<json>& messages) {
    std::set<std::string> out;
    for (const auto& m : messages) out.insert(m["text"].get<std::string>());
    return out;
}

std::string sms_record(const std::string& address, const std::string& date,
                       const std::string& body) {
    return "  <sms protocol=\"0\" address=\"" + address + "\" date=\"" + date +
           "\" type=\"1\" body=\"" + body + "\" read=\"1\" contact_name=\"null\" />\n";
}

TEST(ContactInSources, sms_backup_finds_her_number_in_any_digits) {
    const std::string records =
        sms_record(kHerFullWidth, "1710000000000", "full-width") +
        sms_record(kHerArabicIndic, "1710000001000", "arabic-indic") +
        sms_record(kHerPersianNational, "1710000002000", "persian national") +
        sms_record(kHerDevanagari, "1710000003000", "devanagari") +
        sms_record(kOtherFullWidth, "1710000004000", "another person, full-width") +
        sms_record(kOtherArabicIndic, "1710000005000", "another person, arabic-indic") +
        "  <mms date=\"1710000006000\" msg_box=\"1\" address=\"" + kHerArabicIndic + "~" +
        kOtherArabicIndic +
        "\" m_type=\"132\">\n    <parts><part seq=\"0\" ct=\"text/plain\" name=\"null\" text=\"to "
        "both\" /></parts>\n    <addrs>\n      <addr address=\"" +
        kHerFullWidth + "\" type=\"137\" charset=\"106\" />\n      <addr address=\"" +
        kOtherFullWidth + "\" type=\"151\" charset=\"106\" />\n" + "      <addr address=\"" +
        kOtherArabicIndic + "\" type=\"151\" charset=\"106\" />\n    </addrs>\n  </mms>\n";
    TempFolder folder;
    const auto file = folder.path() / "sms.xml";
    write_file(file, sms_backup(records));
    PrivateStage stage;
    const Extraction extraction = run_extraction(
        {{"backup_path", file.string()}, {"channels", {"sms_android"}}, {"contact", kPersonE164}},
        stage.path());
    ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    EXPECT_EQ(texts_of(messages_of(extraction.extract, "sms_android")),
              (std::set<std::string>{"full-width", "arabic-indic", "persian national", "devanagari",
                                     "to both"}));
    const auto& conversations = extraction.extract["channels"][0]["conversations"];
    ASSERT_EQ(conversations.size(), 2u) << conversations.dump();
    json direct;
    json group;
    for (const auto& conversation : conversations) {
        (conversation["kind"] == "group" ? group : direct) = conversation;
    }
    // One person each, under the text the backup first wrote for her.
    ASSERT_EQ(direct["participants"].size(), 1u) << direct.dump();
    EXPECT_EQ(direct["participants"][0]["handle"], kHerFullWidth);
    EXPECT_TRUE(direct["participants"][0]["is_contact"].get<bool>());
    ASSERT_EQ(group["participants"].size(), 2u) << group["participants"].dump();
    std::set<std::string> handles;
    for (const auto& p : group["participants"]) {
        handles.insert(p["handle"]);
        EXPECT_EQ(p["is_contact"].get<bool>(), p["handle"] == kHerArabicIndic) << p.dump();
    }
    EXPECT_EQ(handles, (std::set<std::string>{kHerArabicIndic, kOtherArabicIndic}));
}

TEST(ContactInSources, whatsapp_export_names_her_by_her_number_in_any_digits) {
    // An export names people as the phone's contacts list does: a number
    // where the person is not in it, in the phone's own digits.
    const std::string chat =
        "1/2/24, 10:00 - Me: hello both\n"
        "1/2/24, 10:01 - " +
        kHerArabicIndic +
        ": hi\n"
        "1/2/24, 10:02 - " +
        kOtherArabicIndic + ": hello\n";
    TempFolder folder;
    const auto file = folder.path() / "WhatsApp Chat with Trip.txt";
    write_file(file, chat);
    PrivateStage stage;
    const Extraction extraction = run_extraction({{"channels", {"whatsapp_android"}},
                                                  {"contact", kPersonE164},
                                                  {"whatsapp_android_exports", {file.string()}},
                                                  {"whatsapp_android_export_tz", "UTC"},
                                                  {"whatsapp_android_self_names", {"Me"}}},
                                                 stage.path());
    ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    std::map<std::string, bool> hers;
    for (const auto& conversation : extraction.extract["channels"][0]["conversations"]) {
        for (const auto& p : conversation["participants"]) hers[p["handle"]] = p["is_contact"];
    }
    EXPECT_EQ(hers,
              (std::map<std::string, bool>{{kHerArabicIndic, true}, {kOtherArabicIndic, false}}));
}

TEST(ContactInSources, iphone_backup_finds_her_number_in_any_digits) {
    TempFolder temp;
    IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
    const auto her_wide = fixture.add_handle(kHerFullWidth, "SMS");
    const auto her_arabic = fixture.add_handle(kHerArabicIndic, "SMS");
    const auto her_mail = fixture.add_handle("noor@example.com", "iMessage");
    const auto other = fixture.add_handle("+14155550199", "iMessage");
    const auto other_arabic = fixture.add_handle(kOtherArabicIndic, "SMS");
    const auto other_wide = fixture.add_handle(kOtherFullWidth, "SMS");
    // Her card lists her number in Persian digits and her e-mail address.
    fixture.add_address_book_person("Noor", "Haddad", {kHerPersianNational}, {"noor@example.com"});
    const auto chat_wide = fixture.add_chat(45, kHerFullWidth, {her_wide});
    const auto chat_arabic = fixture.add_chat(45, kHerArabicIndic, {her_arabic});
    const auto chat_mail = fixture.add_chat(45, "noor@example.com", {her_mail});
    const auto chat_other = fixture.add_chat(45, kOtherFullWidth, {other_wide});
    const auto group = fixture.add_chat(43, "chat77", {her_arabic, other, other_arabic}, "Trip");
    struct Row {
        std::int64_t handle;
        std::int64_t chat;
        const char* text;
    };
    const Row rows[] = {
        {her_wide, chat_wide, "full-width"},
        {her_arabic, chat_arabic, "arabic-indic"},
        {her_mail, chat_mail, "by e-mail"},
        {other_wide, chat_other, "another person, full-width"},
        {her_arabic, group, "hers in the group"},
        {other, group, "his in the group"},
        {other_arabic, group, "his again, in arabic-indic"},
    };
    int minute = 0;
    for (const Row& row : rows) {
        FixtureMessage m;
        m.guid = "G-" + std::to_string(minute);
        m.text = row.text;
        m.handle = row.handle;
        m.service = "SMS";
        m.utc_ms = utc_ms(kRangeStart, 12, minute++);
        m.chats = {row.chat};
        fixture.add_message(m);
    }
    fixture.finish();
    PrivateStage stage;
    const json request = {{"backup_path", (temp.path() / "backup").string()},
                          {"channels", {"sms_ios"}},
                          {"contact", kPersonE164},
                          {"include_direct_chats", true},
                          {"include_group_chats", true},
                          {"whatsapp_android_exports", json::array()},
                          {"workspace_dir", stage.text()}};
    const auto run = run_engine("extract-consumer", request);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const json extract = json::parse(read_file(stage.path() / "extract.json"));
    EXPECT_EQ(texts_of(messages_of(extract, "sms_ios")),
              (std::set<std::string>{"full-width", "arabic-indic", "by e-mail", "hers in the group",
                                     "his in the group", "his again, in arabic-indic"}));
    // In the group he is one person, under both of his handles.
    for (const auto& conversation : extract["channels"][0]["conversations"]) {
        if (conversation["kind"] != "group") continue;
        ASSERT_EQ(conversation["participants"].size(), 2u) << conversation["participants"].dump();
        std::set<std::string> senders;
        for (const auto& m : conversation["messages"]) senders.insert(m["sender"]);
        EXPECT_EQ(senders.size(), 2u) << conversation["messages"].dump();
    }
}

}  // namespace
}  // namespace pv::engine::testing
