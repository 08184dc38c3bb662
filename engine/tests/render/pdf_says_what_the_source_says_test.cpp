// The PDF made from our own small sources through the real engine
// (extract-consumer into a private stage, then render-consumer-pdf), read
// back with pdftotext: it says what the sources say and no more. A number
// only typed in is said to be typed in, every page's head names the chat it
// shows, times are as exact as the source gives them, a sender is named the
// same way everywhere, and the lines that mix directions keep each part in
// its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "android_fixtures.h"
#include "render/pdf_words.h"
#include "support/ios_extraction.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kNoor = "+447911123456";

// A rendered PDF: its text, each page's, and every word with its box.
struct Pdf {
    std::string path;
    std::string text;  // the whole document, runs of white space as one space
    std::vector<std::string> pages;
    std::vector<Word> words;
    json extract;  // the stage's extract.json

    Pdf() = default;
    Pdf(const Pdf&) = delete;
    Pdf(Pdf&& other) noexcept = default;
    ~Pdf() {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
    std::string page(int n) const { return pages.at(static_cast<std::size_t>(n - 1)); }
    // The words of the line a word on the page stands on, left to right.
    std::vector<Word> line_of(const Word& word) const {
        std::vector<Word> line;
        for (const Word& w : words)
            if (w.page == word.page && std::abs(w.y_min - word.y_min) < 1.5) line.push_back(w);
        std::sort(line.begin(), line.end(),
                  [](const Word& a, const Word& b) { return a.x_min < b.x_min; });
        return line;
    }
};

std::string flat(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// render-consumer-pdf on a stage extract-consumer filled.
void render_stage(const fs::path& stage, const std::string& mode, Pdf& out) {
    const EngineRun run =
        run_engine("render-consumer-pdf", {{"bundle_dir", stage.string()}, {"order_mode", mode}});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    out.path = run.reply["result"]["pdf_path"];
    out.extract = json::parse(read_file(stage / "extract.json"));
    std::string text;
    ASSERT_EQ(run_command("pdftotext -enc UTF-8 '" + out.path + "' -", &text), 0);
    // Pages end in a form feed.
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\f', at)) != std::string::npos; at = end + 1)
        out.pages.push_back(text.substr(at, end - at));
    out.text = flat(text);
    out.words = words_of(out.path);
}

// The request for WhatsApp exports of the phone's owner "Me", read in London.
json whatsapp_request(const std::vector<fs::path>& exports) {
    json paths = json::array();
    json selves = json::array();
    for (const auto& file : exports) {
        paths.push_back(file.string());
        selves.push_back("Me");
    }
    return {{"channels", {"whatsapp_android"}},
            {"whatsapp_android_exports", paths},
            {"whatsapp_android_self_names", selves},
            {"whatsapp_android_export_tz", "Europe/London"},
            {"contact", kNoor}};
}

Pdf pdf_of(const json& request, const std::string& mode = "by_date") {
    Pdf out;
    PrivateStage stage;
    const Extraction extraction = run_extraction(request, stage.path());
    EXPECT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    if (extraction.run.exit_code == 0) render_stage(stage.path(), mode, out);
    return out;
}

// A message from a handle into a chat of the iPhone backup being made, on
// the standard first day at 08:<minute>.
void add_ios_message(IosBackupFixture& f, const char* guid, std::int64_t handle, std::int64_t chat,
                     const char* text, int minute) {
    FixtureMessage message;
    message.guid = guid;
    message.text = text;
    message.handle = handle;
    message.utc_ms = utc_ms(kRangeStart, 8, minute);
    message.chats = {chat};
    f.add_message(message);
}

// The PDF of the iPhone backup made so far (its standard person, by date).
void render_iphone(IosBackupFixture& f, Pdf& out) {
    f.finish();
    const IosExtraction ios = extract_ios(f.dir());
    ASSERT_EQ(ios.run.exit_code, 0) << ios.run.out;
    render_stage(ios.stage->path(), "by_date", out);
}

// An SMS Backup & Restore record.
std::string sms(const std::string& address, std::int64_t date, int type, const std::string& body,
                const std::string& contact_name = "null") {
    return "  <sms protocol=\"0\" address=\"" + address + "\" date=\"" + std::to_string(date) +
           "\" type=\"" + std::to_string(type) + "\" body=\"" + body +
           "\" read=\"1\" status=\"-1\" contact_name=\"" + contact_name + "\" />\n";
}

// A received MMS from the first of members, to all of them.
std::string mms(const std::vector<std::string>& members, std::int64_t date,
                const std::string& text) {
    std::string addresses, addrs;
    for (const std::string& member : members) {
        addresses += (addresses.empty() ? "" : "~") + member;
        addrs +=
            "<addr address=\"" + member + "\" type=\"" + (addrs.empty() ? "137" : "151") + "\" />";
    }
    return "  <mms date=\"" + std::to_string(date) + "\" msg_box=\"1\" address=\"" + addresses +
           "\" m_type=\"132\" contact_name=\"null\">\n    <parts><part seq=\"0\" "
           "ct=\"text/plain\" text=\"" +
           text + "\" /></parts>\n    <addrs>" + addrs + "</addrs>\n  </mms>\n";
}

// 18 July 2022, 21:54 in London is 20:54 UTC.
constexpr std::int64_t kJuly18 = 1658177640000;

TEST(PdfSaysWhatTheSourceSays, a_number_no_source_holds_is_said_to_be_entered) {
    // A WhatsApp export names people, not numbers: the number the user typed
    // names the PDF, and the cover says so. Where a source holds it (an SMS
    // backup with her, a WhatsApp label that is her number), the cover
    // states it as read.
    TempFolder folder;
    const fs::path chat = folder.path() / "WhatsApp Chat with Noor Haddad.txt";
    write_file(chat,
               "18/07/2022, 21:54 - Noor Haddad: Are you coming?\n"
               "18/07/2022, 21:55 - Me: Yes\n");
    const fs::path numbered = folder.path() / "WhatsApp Chat with +44 7911 123456.txt";
    write_file(numbered, "18/07/2022, 21:57 - +44 7911 123456: From my number\n");
    const fs::path backup = folder.path() / "sms.xml";
    write_file(backup, sms_backup(sms(kNoor, kJuly18 + 600'000, 1, "An SMS", "Noor Haddad")));

    json with_sms = whatsapp_request({chat});
    with_sms["channels"] = {"sms_android", "whatsapp_android"};
    with_sms["backup_path"] = backup.string();
    const std::string entered = "+447911123456 (as entered when this document was made";
    struct Row {
        const char* what;
        json request;
        bool read;
    } rows[] = {
        {"only a WhatsApp export that names her", whatsapp_request({chat}), false},
        {"the export and an SMS backup with her number", with_sms, true},
        {"an export whose label is her number", whatsapp_request({numbered}), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Pdf pdf = pdf_of(row.request);
        ASSERT_FALSE(pdf.pages.empty());
        const std::string cover = flat(pdf.page(1));
        EXPECT_EQ(cover.find(entered) != std::string::npos, !row.read) << cover;
        EXPECT_NE(cover.find("Phone number +447911123456"), std::string::npos) << cover;
        // Nothing else pairs her name with a number no source gave.
        const bool paired = pdf.text.find("Noor Haddad (+447911123456)") != std::string::npos;
        if (!row.read) {
            EXPECT_FALSE(paired) << pdf.text;
        } else if (std::string(row.what).find("SMS") != std::string::npos) {
            EXPECT_TRUE(paired) << pdf.text;
        }
    }
}

// The running head of a page: the words above its rule, left to right.
std::string head_of(const Pdf& pdf, int page) {
    std::vector<Word> head;
    for (const Word& w : pdf.words)
        if (w.page == page && w.y_min < 42) head.push_back(w);
    std::sort(head.begin(), head.end(),
              [](const Word& a, const Word& b) { return a.x_min < b.x_min; });
    std::string text;
    for (const Word& w : head) text += (text.empty() ? "" : " ") + w.text;
    return text;
}

std::string text_of(const std::vector<Word>& line) {
    std::string text;
    for (const Word& w : line) text += (text.empty() ? "" : " ") + w.text;
    return text;
}

// A chat's line in the cover's contents, up to its page number.
std::string contents_entry(const std::string& cover, const std::string& title) {
    const std::size_t at = cover.find(title);
    if (at == std::string::npos) return "";
    std::smatch page;
    const std::string rest = cover.substr(at);
    if (!std::regex_search(rest, page, std::regex(" page \\d+"))) return rest;
    return rest.substr(0, static_cast<std::size_t>(page.position(0)));
}

TEST(PdfSaysWhatTheSourceSays, every_page_heads_with_the_chat_it_shows) {
    // Beside the one-to-one chat, a group chat she never writes in and one
    // she writes in under her number, each over more than one page: each
    // page's running head names its own chat, and the cover says which
    // chats the contact takes part in.
    TempFolder folder;
    std::string direct, family, cousins;
    for (int i = 0; i < 60; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "18/07/2022, %02d:%02d - ", 10 + i / 60, i % 60);
        const std::string n = std::to_string(i);
        direct += time + std::string(i % 2 ? "Me" : "Noor Haddad") + ": direct " + n + "\n";
        family += time + std::string(i % 2 ? "Me" : "Aunt Lina") + ": family " + n + "\n";
        cousins += time + std::string(i % 2 ? "Me" : "+44 7911 123456") + ": cousins " + n + "\n";
    }
    const fs::path files[] = {folder.path() / "WhatsApp Chat with Noor Haddad.txt",
                              folder.path() / "WhatsApp Chat with Family.txt",
                              folder.path() / "WhatsApp Chat with Cousins.txt"};
    write_file(files[0], direct);
    write_file(files[1], "18/07/2022, 09:00 - Aunt Lina created group \"Family\"\n" + family);
    write_file(files[2], "18/07/2022, 09:01 - Me created group \"Cousins\"\n" + cousins);
    const Pdf pdf = pdf_of(whatsapp_request({files[0], files[1], files[2]}));
    ASSERT_GT(pdf.pages.size(), 6u);

    const std::string cover = flat(pdf.page(1));
    EXPECT_NE(contents_entry(cover, "Group chat: Family")
                  .find("the source does not show the contact in this chat"),
              std::string::npos)
        << cover;
    EXPECT_NE(contents_entry(cover, "Group chat: Cousins").find("30 from the contact"),
              std::string::npos)
        << cover;
    EXPECT_EQ(contents_entry(cover, "Conversation with Noor Haddad").find("contact"),
              std::string::npos);
    std::map<std::string, int> pages_of;
    for (int n = 2; n <= static_cast<int>(pdf.pages.size()); ++n) {
        const std::string text = flat(pdf.page(n));
        const char* shown = text.find("family ") != std::string::npos    ? "Group chat: Family"
                            : text.find("cousins ") != std::string::npos ? "Group chat: Cousins"
                                                                         : "Conversation with";
        const std::string head = head_of(pdf, n);
        EXPECT_EQ(head.rfind(shown, 0), 0u) << "page " << n << ": " << head;
        ++pages_of[shown];
    }
    EXPECT_GE(pages_of["Group chat: Family"], 2);
    EXPECT_GE(pages_of["Group chat: Cousins"], 2);
}

TEST(PdfSaysWhatTheSourceSays, times_are_as_exact_as_the_source_and_their_zone_is_said) {
    // One export writes minutes, the other seconds (the iPhone's form); both
    // were read in London, an hour ahead of UTC in July.
    TempFolder folder;
    const fs::path minutes = folder.path() / "WhatsApp Chat with Noor Haddad.txt";
    write_file(minutes,
               "18/07/2022, 21:53 - Messages and calls are end-to-end encrypted. No one outside "
               "of this chat, not even WhatsApp, can read or listen to them. Tap to learn more.\n"
               "18/07/2022, 21:54 - Noor Haddad: minutes only\n");
    const fs::path seconds = folder.path() / "WhatsApp Chat with Noor Haddad.zip";
    write_zip(seconds, {{"_chat.txt",
                         "[18/07/2022, 21:55:07] Noor Haddad: with seconds\n"
                         "[18/07/2022, 21:56:00] Me: on the minute, with seconds\n"}});
    const Pdf pdf = pdf_of(whatsapp_request({minutes, seconds}));
    ASSERT_FALSE(pdf.pages.empty());
    for (const char* shown :
         {"18 July 2022, 20:54 UTC · WhatsApp minutes only", "20:53 UTC · WhatsApp",
          "18 July 2022, 20:55:07 UTC · WhatsApp with seconds", "18 July 2022, 20:56:00 UTC"})
        EXPECT_NE(pdf.text.find(shown), std::string::npos) << shown << " in " << pdf.text;
    for (const char* never : {"20:54:00", "20:53:00"})
        EXPECT_EQ(pdf.text.find(never), std::string::npos) << never;
    const std::string cover = flat(pdf.page(1));
    EXPECT_NE(cover.find("18 July 2022, 20:53 UTC to 18 July 2022, 20:56:00 UTC"),
              std::string::npos)
        << cover;
    EXPECT_NE(cover.find("WhatsApp export times Read as local time in Europe/London"),
              std::string::npos)
        << cover;

    // The fact is the model's: each message of the minutes export says so.
    for (const auto& conversation : pdf.extract["channels"][0]["conversations"]) {
        const bool in_minutes = conversation["id"] == "whatsapp_android:1";
        for (const auto& message : conversation["messages"]) {
            EXPECT_EQ(message.value("time_precision", ""), in_minutes ? "minute" : "")
                << message.dump();
        }
    }
}

TEST(PdfSaysWhatTheSourceSays, a_sender_is_named_with_her_number_everywhere) {
    // An iPhone backup names her through the address book; an Android
    // backup through the records of the one-to-one chat. Her bubbles say
    // the name and the number, in one-to-one and group chats alike; a
    // member the source names by number only stays a number.
    TempFolder folder;
    const std::string her = kPersonE164;  // +14155550100
    IosBackupFixture f(folder.path() / "backup", IosVersion::ios16);
    const auto handle = f.add_handle(her);
    const auto other = f.add_handle("+14155550199");
    f.add_address_book_person("Noor", "Haddad", {her}, {});
    const auto direct = f.add_chat(45, her, {handle});
    const auto group = f.add_chat(43, "chat777", {handle, other});
    const struct {
        const char* guid;
        std::int64_t handle;
        std::int64_t chat;
        const char* text;
    } messages[] = {{"A", handle, direct, "ios direct"},
                    {"B", handle, group, "ios group"},
                    {"C", other, group, "ios other"}};
    int minute = 0;
    for (const auto& m : messages) add_ios_message(f, m.guid, m.handle, m.chat, m.text, ++minute);
    Pdf from_iphone;
    render_iphone(f, from_iphone);

    const fs::path backup = folder.path() / "sms.xml";
    write_file(backup,
               sms_backup(sms(kNoor, kJuly18, 1, "android direct", "Noor Haddad") +
                          mms({kNoor, "+447911654321"}, kJuly18 + 60'000, "android group") +
                          mms({"+447911654321", kNoor}, kJuly18 + 120'000, "android other")));
    const Pdf from_android = pdf_of(
        {{"channels", {"sms_android"}}, {"backup_path", backup.string()}, {"contact", kNoor}});

    struct Row {
        const Pdf& pdf;
        const char* marker;
        std::string head;
    } rows[] = {
        {from_iphone, "ios direct", "Noor Haddad (+14155550100) · "},
        {from_iphone, "ios group", "Noor Haddad (+14155550100) · "},
        {from_iphone, "ios other", "+14155550199 · "},
        {from_android, "android direct", "Noor Haddad (+447911123456) · "},
        {from_android, "android group", "Noor Haddad (+447911123456) · "},
        {from_android, "android other", "+447911654321 · "},
    };
    for (const Row& row : rows) {
        const std::size_t at = row.pdf.text.find(row.marker);
        ASSERT_NE(at, std::string::npos) << row.marker;
        const std::size_t head = row.pdf.text.rfind(row.head, at);
        EXPECT_TRUE(head != std::string::npos && at - head < 90)
            << row.marker << ": " << row.pdf.text.substr(at < 120 ? 0 : at - 120, 130);
    }
}

TEST(PdfSaysWhatTheSourceSays, the_cover_and_contents_say_each_thing_one_way) {
    // An Android backup's messages by app are SMS and MMS, never iMessage;
    // an iPhone backup's date is written as the cover writes dates; counts
    // have one form; a contact no source names is "unknown contact"
    // wherever the PDF speaks of her.
    TempFolder folder;
    const fs::path backup = folder.path() / "sms.xml";
    write_file(backup, sms_backup(sms(kNoor, kJuly18, 1, "an sms", "Noor Haddad") +
                                  mms({kNoor}, kJuly18 + 60'000, "an mms")));
    {
        const Pdf pdf = pdf_of(
            {{"channels", {"sms_android"}}, {"backup_path", backup.string()}, {"contact", kNoor}},
            "by_app");
        EXPECT_NE(pdf.text.find("Messages (SMS and MMS) with Noor Haddad"), std::string::npos)
            << pdf.text;
        EXPECT_EQ(pdf.text.find("iMessage"), std::string::npos) << pdf.text;
    }
    {
        IosBackupFixture f(folder.path() / "backup", IosVersion::ios16);
        const auto handle = f.add_handle(kPersonE164);
        add_ios_message(f, "A", handle, f.add_chat(45, kPersonE164, {handle}), "hello", 0);
        Pdf pdf;
        render_iphone(f, pdf);
        const std::string cover = flat(pdf.page(1));
        EXPECT_NE(cover.find(", made 1 January 2025, 00:00:00 UTC"), std::string::npos) << cover;
        EXPECT_EQ(cover.find("2025-01-01T"), std::string::npos) << cover;
    }
    {
        // A group chat's export names no contact.
        std::string chat = "18/07/2022, 09:00 - Aunt Lina created group \"Family\"\n";
        for (int i = 0; i < 1234; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%02d/07/2022, %02d:%02d - %s: %d\n", 19 + i / 1440,
                          i / 60 % 24, i % 60, i % 2 ? "Me" : "Aunt Lina", i);
            chat += line;
        }
        const fs::path file = folder.path() / "WhatsApp Chat with Family.txt";
        write_file(file, chat);
        const Pdf pdf = pdf_of(whatsapp_request({file}));
        ASSERT_FALSE(pdf.pages.empty());
        const std::string cover = flat(pdf.page(1));
        EXPECT_NE(cover.find("Messages 1,234 ("), std::string::npos) << cover;
        EXPECT_NE(contents_entry(cover, "Group chat: Family").find("1,234 messages"),
                  std::string::npos)
            << cover;
        EXPECT_EQ(pdf.text.find("1234 "), std::string::npos);
        EXPECT_NE(cover.find("Contact unknown contact"), std::string::npos) << cover;
        EXPECT_NE(head_of(pdf, 2).find("Group chat: Family"), std::string::npos);
        EXPECT_EQ(pdf.text.find("Not recorded"), std::string::npos);
        EXPECT_EQ(pdf.text.find("Unknown contact"), std::string::npos);
    }
}

TEST(PdfSaysWhatTheSourceSays, each_part_of_a_line_keeps_its_own_direction) {
    // A Hebrew notice and a Hebrew name: the time, the date and the service
    // beside them read left to right, each whole, in their places.
    TempFolder folder;
    const fs::path file = folder.path() / "WhatsApp Chat with Family.txt";
    write_file(
        file,
        "18/07/2022, 21:56:01 - \u05e0\u05d5\u05e2\u05d4 \u05d4\u05d5\u05e1\u05d9\u05e4\u05d4 "
        "\u05d0\u05ea \u05d3\u05e0\u05d4\n"
        "18/07/2022, 21:57:02 - \u05e0\u05d5\u05e2\u05d4: \u05e9\u05dc\u05d5\u05dd\n"
        "18/07/2022, 21:58:03 - Me: ok\n");
    const Pdf pdf = pdf_of(whatsapp_request({file}));
    ASSERT_FALSE(pdf.pages.empty());
    auto line_with = [&](const std::string& word) {
        auto at = std::find_if(pdf.words.begin(), pdf.words.end(),
                               [&](const Word& w) { return w.page > 1 && w.text == word; });
        return at == pdf.words.end() ? std::vector<Word>{} : pdf.line_of(*at);
    };
    // Right to left: the notice, its time, its service.
    for (const std::string part : {"20:56:01 UTC", "18 July 2022, 20:57:02 UTC"}) {
        const std::string line = text_of(line_with(part.substr(part.size() - 12, 8)));
        EXPECT_TRUE(line.find("WhatsApp \u00b7 " + part + " \u00b7 ") != std::string::npos ||
                    line.find(" \u00b7 " + part + " \u00b7 WhatsApp") != std::string::npos)
            << line;
    }
}

TEST(PdfSaysWhatTheSourceSays, a_day_heading_stays_with_its_first_message) {
    // Forty days of one tall message each: wherever a page ends, a day's
    // heading is on the page of the first message under it.
    TempFolder folder;
    std::string chat;
    for (int day = 1; day <= 40; ++day) {
        char head[64];
        std::snprintf(head, sizeof head, "%02d/%02d/2022, 10:00 - Noor Haddad: d%02d",
                      1 + (day - 1) % 28, 6 + (day - 1) / 28, day);
        chat += head;
        for (int line = 0; line < 4 + day * 7 % 19; ++line)
            chat += "\nline " + std::to_string(line);
        chat += "\n";
    }
    const fs::path file = folder.path() / "WhatsApp Chat with Noor Haddad.txt";
    write_file(file, chat);
    const Pdf pdf = pdf_of(whatsapp_request({file}));
    ASSERT_GT(pdf.pages.size(), 5u);
    int headings = 0;
    for (std::size_t i = 0; i < pdf.words.size(); ++i) {
        if (pdf.words[i].page < 2 || pdf.words[i].text != "(UTC)") continue;
        ++headings;
        auto first = std::find_if(
            pdf.words.begin() + static_cast<std::ptrdiff_t>(i), pdf.words.end(),
            [](const Word& w) { return std::regex_match(w.text, std::regex("d\\d\\d")); });
        ASSERT_NE(first, pdf.words.end());
        EXPECT_EQ(first->page, pdf.words[i].page) << first->text;
    }
    EXPECT_EQ(headings, 40);
}
}  // namespace
}  // namespace pv::engine::testing
