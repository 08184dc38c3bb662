// WhatsApp exports in the forms real phones write, through the real engine
// executable: header forms and their instants, WhatsApp's own words in
// several languages, and whole files whose encoding, marks or media once
// lost, merged or refused messages. Every line here is our own, written in
// the shapes exports take.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <fstream>
#include <set>

#include "android/whatsapp_export_file.h"
#include "android_fixtures.h"
#include "model/extract_limits.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

constexpr const char* kLrm = "\xE2\x80\x8E";

nlohmann::json request_for(const std::vector<std::filesystem::path>& files) {
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& file : files) paths.push_back(file.string());
    return {{"channels", {"whatsapp_android"}},
            {"whatsapp_android_exports", paths},
            {"whatsapp_android_export_tz", "UTC"}};
}

// The messages of export n (1-based) of one extraction.
std::vector<nlohmann::json> messages_of_export(const nlohmann::json& extract, std::size_t n) {
    std::vector<nlohmann::json> out;
    const std::string id = "whatsapp_android:" + std::to_string(n);
    for (const auto& conversation : extract["channels"][0]["conversations"]) {
        if (conversation["id"] != id) continue;
        for (const auto& message : conversation["messages"]) out.push_back(message);
    }
    return out;
}

const nlohmann::json& conversation_of_export(const nlohmann::json& extract, std::size_t n) {
    static const nlohmann::json none;
    const std::string id = "whatsapp_android:" + std::to_string(n);
    for (const auto& conversation : extract["channels"][0]["conversations"]) {
        if (conversation["id"] == id) return conversation;
    }
    return none;
}

// One extraction of one file per text; fails the test when the engine does.
struct ExportRun {
    TempFolder folder;
    PrivateStage stage;
    Extraction extraction;
    const nlohmann::json& extract() const { return extraction.extract; }
};

void run_files(ExportRun& run, const std::vector<std::filesystem::path>& files) {
    run.extraction = run_extraction(request_for(files), run.stage.path());
    ASSERT_EQ(run.extraction.run.exit_code, 0) << run.extraction.run.out;
    ASSERT_TRUE(run.extraction.run.err.empty());
}

std::vector<std::filesystem::path> write_texts(const TempFolder& folder,
                                               const std::vector<std::string>& texts) {
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        files.push_back(folder.path() / ("chat" + std::to_string(i + 1) + ".txt"));
        write_file(files.back(), texts[i]);
    }
    return files;
}

TEST(AndroidWhatsAppForms, reads_every_header_form) {
    struct Row {
        std::string line;
        const char* time_utc;
    };
    const std::vector<Row> rows = {
        {"[3/18/22 14.56.01] Ann: hi", "2022-03-18T14:56:01.000Z"},
        {"03-06-2018, 01.55 PM - Ann: hi", "2018-06-03T13:55:00.000Z"},
        {"18.3.2022 klo 21.25 - Ann: hi", "2022-03-18T21:25:00.000Z"},
        {"12.07.2017, 22:35:22: Ann: hi", "2017-07-12T22:35:22.000Z"},
        {"12/07/2017 \xC3\xA0 22:35 - Ann: hi", "2017-07-12T22:35:00.000Z"},
        {"[14:56:01, 3/18/22] Ann: hi", "2022-03-18T14:56:01.000Z"},
        {"13. 6. 2018. 21:25 - Ann: hi", "2018-06-13T21:25:00.000Z"},
        {"13/06/2018 21:25 \xE2\x80\x93 Ann: hi", "2018-06-13T21:25:00.000Z"},
        // Arabic-Indic digits, right-to-left marks, the Arabic comma, "م".
        {"[\xD9\xA1\xD9\xA8\xE2\x80\x8F/\xD9\xA3\xE2\x80\x8F/\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA2"
         "\xD8\x8C \xD9\xA2:\xD9\xA5\xD9\xA6:\xD9\xA0\xD9\xA0 \xD9\x85] Ann: hi",
         "2022-03-18T14:56:00.000Z"},
        // Persian digits and "ق.ظ."
        {"[\xDB\xB1\xDB\xB8/\xDB\xB3/\xDB\xB2\xDB\xB0\xDB\xB2\xDB\xB2\xD8\x8C "
         "\xDB\xB2:\xDB\xB5\xDB\xB6 \xD9\x82.\xD8\xB8.] Ann: hi",
         "2022-03-18T02:56:00.000Z"},
        {"\xD8\x9C"
         "18/03/2022\xD8\x9C, 21:25 - Ann: hi",
         "2022-03-18T21:25:00.000Z"},
        {"3/18/22, 2:56\xC2\xA0p.\xC2\xA0m. - Ann: hi", "2022-03-18T14:56:00.000Z"},
        {"3/18/22, 2:56\xE2\x80\xAF"
         "a. m. - Ann: hi",
         "2022-03-18T02:56:00.000Z"},
        {"2022/03/18 \xE5\x8D\x88\xE5\xBE\x8C"
         "2:56 - Ann: hi",
         "2022-03-18T14:56:00.000Z"},
        {"2022. 3. 18. \xEC\x98\xA4\xEC\xA0\x84 9:41 - Ann: hi", "2022-03-18T09:41:00.000Z"},
        {"18.03.22, 9:41 nachm. - Ann: hi", "2022-03-18T21:41:00.000Z"},
        {"18.03.22, 9:41 vorm. - Ann: hi", "2022-03-18T09:41:00.000Z"},
        {"2022/3/18 \xE4\xB8\x8B\xE5\x8D\x88"
         "9:41 - Ann: hi",
         "2022-03-18T21:41:00.000Z"},
        {"03/01/2021, 9:15 in the morning - Ann: hi", "2021-01-03T09:15:00.000Z"},
        {"[18/3/2565 14:56:01] Ann: hi", "2022-03-18T14:56:01.000Z"},
        {"[3/18/2565 BE, 14:56:01] Ann: hi", "2022-03-18T14:56:01.000Z"},
        {"[3/18/R4, 14:56:01] Ann: hi", "2022-03-18T14:56:01.000Z"},
        {"[R4/3/18 14:56:01] Ann: hi", "2022-03-18T14:56:01.000Z"},
        {"[1401/01/28, 10:00:00] Ann: hi", "2022-04-17T10:00:00.000Z"},
        {"[06/2018/13, 21:25:15] Ann: hi", "2018-06-13T21:25:15.000Z"},
        {"19:07, 20 Sep 2013 - Ann: hi", "2013-09-20T19:07:00.000Z"},
        {"5. M\xC3\xA4rz 2013, 19:07 - Ann: hi", "2013-03-05T19:07:00.000Z"},
        // Marks after the bracket and between the fields.
        {"[\xEF\xBB\xBF"
         "3/18/22, 14:56:01] Ann: hi",
         "2022-03-18T14:56:01.000Z"},
        {"\xE2\x80\xAA[3/18/22,\xE2\x80\x8E 14:56:01\xE2\x80\xAC] Ann: hi",
         "2022-03-18T14:56:01.000Z"},
        {"3/18/22,\xE2\x81\xA6 2:56\xE2\x81\xA9 PM - Ann: hi", "2022-03-18T14:56:00.000Z"},
        // A 12-hour mark after a 24-hour time, an hour 0 with "AM".
        {"1/29/18, 23:59 PM - Ann: hi", "2018-01-29T23:59:00.000Z"},
        {"1/30/18, 0:00 AM - Ann: hi", "2018-01-30T00:00:00.000Z"},
    };
    ExportRun run;
    std::vector<std::string> texts;
    for (const Row& row : rows) texts.push_back(row.line + "\n");
    run_files(run, write_texts(run.folder, texts));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto messages = messages_of_export(run.extract(), i + 1);
        ASSERT_EQ(messages.size(), 1u) << rows[i].line;
        EXPECT_EQ(messages[0]["time_utc"], rows[i].time_utc) << rows[i].line;
        EXPECT_EQ(messages[0]["sender_name"], "Ann") << rows[i].line;
        EXPECT_EQ(messages[0]["text"], "hi") << rows[i].line;
    }
}

// What a line of WhatsApp's own words becomes.
enum class Becomes { omitted, missing_file, deleted, notice, group_event, text };

struct WordsRow {
    std::string line;  // after the header
    Becomes becomes;
    const char* name = "";  // the missing file's name
};

TEST(AndroidWhatsAppForms, whatsapps_own_words_in_many_languages) {
    const std::string lrm = kLrm;
    const std::vector<WordsRow> rows = {
        // Android placeholders of exports without media.
        {"Ann: <Media omitted>", Becomes::omitted},
        {"Ann: <M\xC3\xA9"
         "dias omis>",
         Becomes::omitted},
        {"Ann: \xE2\x80\xB9M\xC3\xA9"
         "dia vynech\xC3\xA1ny>",
         Becomes::omitted},
        {"Ann: <\xD0\x91\xD0\xB5\xD0\xB7 \xD0\xBC\xD0\xB5\xD0\xB4\xD0\xB8\xD0\xB0\xD1\x84\xD0\xB0"
         "\xD0\xB9\xD0\xBB\xD0\xBE\xD0\xB2>",
         Becomes::omitted},
        {"Ann: <Medien ausgeschlossen>", Becomes::omitted},
        // iPhone placeholders, a document's title in front.
        {"Ann: " + lrm + "Bild weggelassen", Becomes::omitted},
        {"Ann: " + lrm + "image absente", Becomes::omitted},
        {"Ann: " + lrm + "imagen omitida", Becomes::omitted},
        {"Ann: " + lrm +
             "\xE7\x94\xBB\xE5\x83\x8F\xE3\x81\xAF\xE5\x90\xAB\xE3\x81\xBE\xE3\x82\x8C"
             "\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93",
         Becomes::omitted},
        {"Ann: Plan.pdf \xE2\x80\xA2 " + lrm + "3 pages " + lrm + "document omitted",
         Becomes::omitted, "Plan.pdf"},
        // Media named by the chat but not in the export.
        {"Ann: " + lrm + "<attached: 00000046-Plan.pdf>", Becomes::missing_file,
         "00000046-Plan.pdf"},
        {"Ann: IMG-20220318-WA0001.jpg (Datei angeh\xC3\xA4ngt)", Becomes::missing_file,
         "IMG-20220318-WA0001.jpg"},
        {"Ann: IMG-20220318-WA0002.jpg (archivo adjunto)", Becomes::missing_file,
         "IMG-20220318-WA0002.jpg"},
        {"Ann: " + lrm +
             "IMG-20220318-WA0003.jpg (\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB "
             "\xD0\xB4\xD0\xBE\xD0\xB1\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD)",
         Becomes::missing_file, "IMG-20220318-WA0003.jpg"},
        // Deleted messages.
        {"Ann: This message was deleted", Becomes::deleted},
        {"Ann: " + lrm + "You deleted this message.", Becomes::deleted},
        {"Ann: Diese Nachricht wurde gel\xC3\xB6scht.", Becomes::deleted},
        {"Ann: Se elimin\xC3\xB3 este mensaje.", Becomes::deleted},
        {"Ann: \xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xBE\xD0\xB5 \xD1\x81\xD0\xBE\xD0\xBE\xD0\xB1"
         "\xD1\x89\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \xD1\x83\xD0\xB4\xD0\xB0\xD0\xBB\xD0\xB5\xD0\xBD"
         "\xD0\xBE",
         Becomes::deleted},
        // Notices an iPhone export writes after the chat's name.
        {"Ann: " + lrm +
             "Messages and calls are end-to-end encrypted. No one outside of this "
             "chat can read them.",
         Becomes::notice},
        {"Ann: " + lrm + "Nachrichten und Anrufe sind Ende-zu-Ende-verschl\xC3\xBCsselt.",
         Becomes::notice},
        {"Ann: " + lrm + "Les messages et les appels sont chiffr\xC3\xA9s de bout en bout.",
         Becomes::notice},
        {"Ann: " + lrm + lrm + "Your security code with Ann changed. " + lrm + "Tap to learn more.",
         Becomes::notice},
        {"Ann: " + lrm +
             "Votre code de s\xC3\xA9"
             "curit\xC3\xA9 avec Ann a chang\xC3\xA9.",
         Becomes::notice},
        // Earlier wordings (2016 to 2019) an iPhone export wrote after the
        // chat's name with no mark: whole lines, in several scripts.
        {"Ann: Nachrichten in diesem Chat sowie Anrufe sind jetzt mit "
         "Ende-zu-Ende-Verschl\xC3\xBCsselung gesch\xC3\xBCtzt.",
         Becomes::notice},
        {"Ann: Los mensajes y llamadas en este chat ahora est\xC3\xA1n protegidos con cifrado de "
         "extremo a extremo. Toca para m\xC3\xA1s informaci\xC3\xB3n.",
         Becomes::notice},
        {"Ann: \xD0\xA1\xD0\xBE\xD0\xBE\xD0\xB1\xD1\x89\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F \xD0\xB2 "
         "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xBE\xD0\xBC \xD1\x87\xD0\xB0\xD1\x82\xD0\xB5 \xD0"
         "\xB8 \xD0\xB7\xD0\xB2\xD0\xBE\xD0\xBD\xD0\xBA\xD0\xB8 \xD1\x82\xD0\xB5\xD0\xBF\xD0\xB5"
         "\xD1\x80\xD1\x8C \xD0\xB7\xD0\xB0\xD1\x89\xD0\xB8\xD1\x89\xD0\xB5\xD0\xBD\xD1\x8B \xD1"
         "\x81\xD0\xBA\xD0\xB2\xD0\xBE\xD0\xB7\xD0\xBD\xD1\x8B\xD0\xBC \xD1\x88\xD0\xB8\xD1\x84"
         "\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5\xD0\xBC.",
         Becomes::notice},
        {"Ann: \xE6\xAD\xA4\xE5\xAF\xB9\xE8\xAF\x9D\xE4\xB8\xAD\xE7\x9A\x84\xE4\xBF\xA1\xE6\x81"
         "\xAF\xE5\x92\x8C\xE9\x80\x9A\xE8\xAF\x9D\xE5\xB7\xB2\xE8\xBF\x9B\xE8\xA1\x8C\xE7\xAB\xAF"
         "\xE5\x88\xB0\xE7\xAB\xAF\xE7\x9A\x84\xE5\x8A\xA0\xE5\xAF\x86\xEF\xBC\x8C\xE7\x82\xB9\xE5"
         "\x87\xBB\xE8\x8E\xB7\xE5\x8F\x96\xE6\x9B\xB4\xE5\xA4\x9A\xE4\xBF\xA1\xE6\x81\xAF\xE3\x80"
         "\x82",
         Becomes::notice},
        {"Ann: Ann's security code changed. Tap for more info.", Becomes::notice},
        {"Ann: Le code de s\xC3\xA9"
         "curit\xC3\xA9 de Ann a chang\xC3\xA9. Appuyez pour plus d'informations.",
         Becomes::notice},
        {"Ann a int\xC3\xA9gr\xC3\xA9 ce groupe gr\xC3\xA2"
         "ce au lien d'invitation",
         Becomes::group_event},
        // A person's words that begin like one, or a short wording anyone
        // may type, stay that person's.
        {"Ann: Nachrichten in diesem Chat sowie Anrufe sind jetzt mit "
         "Ende-zu-Ende-Verschl\xC3\xBCsselung gesch\xC3\xBCtzt, oder?",
         Becomes::text},
        {"Ann: Ann's security code changed. Tap for more info. Really?", Becomes::text},
        {"Ann: Ben changed to Alice", Becomes::text},
        // Group events, with and without a colon in them.
        {"Ann created group \"Trip\"", Becomes::group_event},
        {"Ann added Ben", Becomes::group_event},
        {"Ben left", Becomes::group_event},
        {"Ann changed the subject from \"Trip\" to \"Trip: May\"", Becomes::group_event},
        {"Ann changed this group's icon", Becomes::group_event},
        {"Ann changed the group description", Becomes::group_event},
        {"Du hast die Gruppe \xE2\x80\x9EReise\xE2\x80\x9C erstellt.", Becomes::group_event},
        {"Ann a cr\xC3\xA9\xC3\xA9 le groupe \xC2\xAB Voyage \xC2\xBB", Becomes::group_event},
        {"Ann cre\xC3\xB3 el grupo \xE2\x80\x9CViaje\xE2\x80\x9D", Becomes::group_event},
        // Words that only look like WhatsApp's stay the sender's.
        {"Ann: <this is not omitted>", Becomes::text},
        {"Ann: the image omitted from the report", Becomes::text},
        {"Ann: Let's meet (maybe)", Becomes::text},
    };
    ExportRun run;
    std::vector<std::string> texts;
    for (const WordsRow& row : rows) {
        const bool group = row.becomes == Becomes::group_event;
        texts.push_back(group ? "18/03/2022, 10:00 - " + row.line + "\n"
                              : "[18/03/2022, 10:00:00] " + row.line + "\n");
    }
    run_files(run, write_texts(run.folder, texts));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const WordsRow& row = rows[i];
        const auto messages = messages_of_export(run.extract(), i + 1);
        ASSERT_EQ(messages.size(), 1u) << row.line;
        const auto& m = messages[0];
        const auto& event = m["system_event"];
        switch (row.becomes) {
            case Becomes::omitted:
            case Becomes::missing_file:
                ASSERT_EQ(m["attachments"].size(), 1u) << row.line;
                EXPECT_EQ(m["attachments"][0]["missing"], true) << row.line;
                EXPECT_EQ(m["attachments"][0]["original_name"], row.name) << row.line;
                EXPECT_EQ(m["text"], "") << row.line;
                EXPECT_TRUE(event.is_null()) << row.line;
                break;
            case Becomes::deleted:
                EXPECT_EQ(m["unsent"], true) << row.line;
                EXPECT_EQ(m["text"], "") << row.line;
                EXPECT_EQ(m["sender_name"], "Ann") << row.line;
                break;
            case Becomes::notice:
            case Becomes::group_event:
                ASSERT_TRUE(event.is_object()) << row.line;
                EXPECT_EQ(event["kind"], row.becomes == Becomes::notice ? "notice" : "group_event")
                    << row.line;
                EXPECT_TRUE(m["sender_name"].is_null()) << row.line;
                EXPECT_EQ(conversation_of_export(run.extract(), i + 1)["kind"],
                          row.becomes == Becomes::notice ? "one_to_one" : "group")
                    << row.line;
                break;
            case Becomes::text:
                EXPECT_TRUE(event.is_null()) << row.line;
                EXPECT_TRUE(m["attachments"].empty()) << row.line;
                EXPECT_EQ(m["text"], row.line.substr(5)) << row.line;
                break;
        }
    }
}

struct Expect {
    const char* time_utc;
    const char* sender;  // null: a system line
    std::string text;
};

void expect_messages(const std::vector<nlohmann::json>& got, const std::vector<Expect>& want,
                     const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i]["time_utc"], want[i].time_utc) << what << " #" << i;
        if (want[i].sender) {
            EXPECT_EQ(got[i]["sender_name"], want[i].sender) << what << " #" << i;
            EXPECT_TRUE(got[i]["system_event"].is_null()) << what << " #" << i;
        } else {
            EXPECT_TRUE(got[i]["system_event"].is_object()) << what << " #" << i;
        }
        EXPECT_EQ(got[i]["text"], want[i].text) << what << " #" << i;
    }
}

// A byte-order mark or a direction mark where phones put them hid the header,
// and the message was glued onto the one above, even onto a notice.
TEST(AndroidWhatsAppForms, marks_never_merge_messages) {
    const std::string lrm = kLrm;
    const std::string iphone = "[3/18/22, 14:56:01] Ann: " + lrm +
                               "Messages and calls are end-to-end encrypted.\r\n"
                               "[\xEF\xBB\xBF"
                               "3/18/22, 14:56:02] Ann: one\r\n" +
                               lrm + "[3/18/22, 14:56:03] Ben: " + lrm +
                               "image omitted\r\n"
                               "[3/18/22,\xE2\x80\x8F 14:56:04] Ann: two\r\n"
                               "\xE2\x80\xAA[3/18/22, 14:56:05]\xE2\x80\xAC Ben: three\r\n"
                               "[3/18/22, 14:56:06] " +
                               lrm + "Ann added Ben\r\n";
    const std::string android =
        "29.01.18, 12:24 PM - Nachrichten und Anrufe sind Ende-zu-Ende-verschl\xC3\xBCsselt.\n"
        "\xEF\xBB\xBF"
        "29.01.18, 12:24 PM - Du hast die Gruppe \"Test\" erstellt.\n"
        "\xEF\xBB\xBF"
        "29.01.18, 12:25 PM - Mallory: Hey! :)\n"
        "\xE2\x81\xA6"
        "29.01.18, 12:26 PM\xE2\x81\xA9 - Bob: ok\n";
    ExportRun run;
    run_files(run, write_texts(run.folder, {iphone, android}));
    expect_messages(
        messages_of_export(run.extract(), 1),
        {{"2022-03-18T14:56:01.000Z", nullptr, "Messages and calls are end-to-end encrypted."},
         {"2022-03-18T14:56:02.000Z", "Ann", "one"},
         {"2022-03-18T14:56:03.000Z", "Ben", ""},
         {"2022-03-18T14:56:04.000Z", "Ann", "two"},
         {"2022-03-18T14:56:05.000Z", "Ben", "three"},
         {"2022-03-18T14:56:06.000Z", nullptr, "Ann added Ben"}},
        "iPhone");
    expect_messages(messages_of_export(run.extract(), 2),
                    {{"2018-01-29T12:24:00.000Z", nullptr,
                      "Nachrichten und Anrufe sind Ende-zu-Ende-verschl\xC3\xBCsselt."},
                     {"2018-01-29T12:24:00.000Z", nullptr, "Du hast die Gruppe \"Test\" erstellt."},
                     {"2018-01-29T12:25:00.000Z", "Mallory", "Hey! :)"},
                     {"2018-01-29T12:26:00.000Z", "Bob", "ok"}},
                    "Android");
    EXPECT_EQ(conversation_of_export(run.extract(), 2)["kind"], "group");
}

std::string utf16(const std::u16string& text, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out.push_back(big_endian ? high : low);
        out.push_back(big_endian ? low : high);
    }
    return out;
}

TEST(AndroidWhatsAppForms, reads_every_encoding_and_line_end) {
    const std::u16string chat =
        u"18/03/2022, 10:00 - Ann: hi \U0001F60A\n18/03/2022, 10:01 - Ben: two\nlines\n";
    std::string utf8;
    for (char32_t c : std::u32string(U"18/03/2022, 10:00 - Ann: hi \U0001F60A\n"
                                     U"18/03/2022, 10:01 - Ben: two\nlines\n")) {
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else {
            utf8 += "\xF0\x9F\x98\x8A";  // the one emoji above
        }
    }
    auto with_ends = [&](const std::string& end) {
        std::string out;
        for (char c : utf8) {
            if (c == '\n') {
                out += end;
            } else {
                out.push_back(c);
            }
        }
        return out;
    };
    ExportRun run;
    run_files(run, write_texts(run.folder, {utf8, with_ends("\r\n"), with_ends("\r"),
                                            utf16(chat, false), utf16(chat, true)}));
    for (std::size_t n = 1; n <= 5; ++n) {
        expect_messages(messages_of_export(run.extract(), n),
                        {{"2022-03-18T10:00:00.000Z", "Ann", "hi \xF0\x9F\x98\x8A"},
                         {"2022-03-18T10:01:00.000Z", "Ben", "two\nlines"}},
                        "export " + std::to_string(n));
    }
}

TEST(AndroidWhatsAppForms, group_events_make_a_group_and_empty_messages_stay) {
    const std::string chat =
        "11/01/2023, 16:11 - Dmitry created group \"Plans\"\n"
        "11/01/2023, 16:11 - Dmitry added you\n"
        "11/01/2023, 16:12 - Dmitry: hello\n"
        "11/01/2023, 16:13 - Carol:\n"
        "11/01/2023, 16:14 - Dmitry: anyone?\n";
    ExportRun run;
    run_files(run, write_texts(run.folder, {chat}));
    expect_messages(messages_of_export(run.extract(), 1),
                    {{"2023-01-11T16:11:00.000Z", nullptr, "Dmitry created group \"Plans\""},
                     {"2023-01-11T16:11:00.000Z", nullptr, "Dmitry added you"},
                     {"2023-01-11T16:12:00.000Z", "Dmitry", "hello"},
                     {"2023-01-11T16:13:00.000Z", "Carol", ""},
                     {"2023-01-11T16:14:00.000Z", "Dmitry", "anyone?"}},
                    "group");
    EXPECT_EQ(conversation_of_export(run.extract(), 1)["kind"], "group");
}

// A header-shaped line with a date or time that cannot be real, and lines
// above the first header: kept, in order, and said.
TEST(AndroidWhatsAppForms, nothing_is_dropped_or_glued_on) {
    const std::string chat =
        "Chat with Ann\n"
        "10/03/21, 09:00 - Ann: first\n"
        "31/02/21, 10:00 - Ann: on a day that never was\n"
        "10/03/21, 25:61 - Ben: at a time that never was\n"
        "unknown form 10:00 goes on\n"
        "11/03/21, 08:00 - Ann: last\n";
    ExportRun run;
    run_files(run, write_texts(run.folder, {chat}));
    expect_messages(messages_of_export(run.extract(), 1),
                    {{"2021-03-10T09:00:00.000Z", nullptr, "Chat with Ann"},
                     {"2021-03-10T09:00:00.000Z", "Ann", "first"},
                     {"2021-03-10T09:00:00.000Z", "Ann", "on a day that never was"},
                     {"2021-03-10T09:00:00.000Z", "Ben",
                      "at a time that never was\nunknown form 10:00 goes on"},
                     {"2021-03-11T08:00:00.000Z", "Ann", "last"}},
                    "chat");
    const std::string description = run.extract()["sources"][0]["description"];
    EXPECT_NE(description.find("2 messages have no readable date or time"), std::string::npos)
        << description;
    EXPECT_NE(description.find("1 line before the first dated message"), std::string::npos)
        << description;
}

void set_modified(const std::filesystem::path& file, std::time_t when) {
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

// Old Android exports wrote no year for the current one.
TEST(AndroidWhatsAppForms, missing_years_come_from_the_chat_and_the_file) {
    const std::string with_a_year =
        "Dec 30 2012, 9:00 PM - Ann: late in the year\n"
        "Jan 2, 8:29 PM - Ann: the next year\n"
        "Mar 5, 8:29 PM - Ben: in spring\n";
    const std::string without =
        "Dec 31, 11:00 PM - Ann: the year before the export\n"
        "Jan 1, 12:30 AM - Ben: happy new year\n"
        "Mar 5, 8:29 PM - Ann: before the export\n";
    ExportRun run;
    const auto files = write_texts(run.folder, {with_a_year, without});
    set_modified(files[1], 1401580800);  // 2014-06-01
    run_files(run, files);
    expect_messages(messages_of_export(run.extract(), 1),
                    {{"2012-12-30T21:00:00.000Z", "Ann", "late in the year"},
                     {"2013-01-02T20:29:00.000Z", "Ann", "the next year"},
                     {"2013-03-05T20:29:00.000Z", "Ben", "in spring"}},
                    "with a year");
    expect_messages(messages_of_export(run.extract(), 2),
                    {{"2013-12-31T23:00:00.000Z", "Ann", "the year before the export"},
                     {"2014-01-01T00:30:00.000Z", "Ben", "happy new year"},
                     {"2014-03-05T20:29:00.000Z", "Ann", "before the export"}},
                    "without");
    const std::string from_the_chat = run.extract()["sources"][0]["description"];
    EXPECT_NE(from_the_chat.find("2 messages are dated without a year in the export; the year was "
                                 "inferred from the order of the messages)"),
              std::string::npos)
        << from_the_chat;
    const std::string from_the_file = run.extract()["sources"][1]["description"];
    EXPECT_NE(from_the_file.find("and the export file's date"), std::string::npos) << from_the_file;
}

// Every form of attachment line names its file: present when the ZIP holds
// it, missing when it does not.
TEST(AndroidWhatsAppForms, media_in_a_zip_are_attached_in_every_form) {
    const std::string lrm = kLrm;
    const std::string e_acute_nfc = "R\xC3\xA9sum\xC3\xA9.pdf";
    const std::string e_acute_nfd = "Re\xCC\x81sume\xCC\x81.pdf";
    const std::string iphone_chat =
        "[18/03/2022, 10:00:01] Ann: " + lrm +
        "<attached: 00000046-Some file.txt>\r\n"
        "[18/03/2022, 10:00:02] Ann: Some file.txt " +
        lrm +
        "<attached: 00000046-Some file.txt>\r\n"
        "[18/03/2022, 10:00:03] Ann: See this " +
        lrm +
        "<attached: 00000047-PHOTO.jpg>\r\n"
        "[18/03/2022, 10:00:04] Ann: <Anhang: 00000048-x.jpg>\r\n"
        "[18/03/2022, 10:00:05] Ann: < attached: 00000049-y.jpg >\r\n"
        "[18/03/2022, 10:00:06] Ann: 2015-08-04-PHOTO-00004762.jpg \xE2\x80\xB9" +
        lrm +
        "attached>\r\n"
        "[18/03/2022, 10:00:07] Ann: <pi\xC3\xA8"
        "ce jointe : 00000050-z.pdf>\r\n";
    const std::string android_chat =
        "18/03/2022, 10:00 - Ann: IMG-20220318-WA0001.jpg (file attached)\ncaption\n"
        "18/03/2022, 10:01 - Ann: " +
        lrm +
        "VID-20220318-WA0002.mp4 (bestand bijgevoegd)\n"
        "18/03/2022, 10:02 - Ann: " +
        e_acute_nfc +
        " (fichier joint)\n"
        "18/03/2022, 10:03 - Ann: notes.txt (file attached)\n";
    ExportRun run;
    const auto iphone = run.folder.path() / "iphone.zip";
    write_zip(iphone, {{"_chat.txt", iphone_chat},
                       {"00000046-Some file.txt", "some file"},
                       {"00000047-PHOTO.jpg", "photo"},
                       {"00000048-x.jpg", "x"},
                       {"00000049-y.jpg", "y"},
                       {"2015-08-04-PHOTO-00004762.jpg", "old photo"}});
    const auto android = run.folder.path() / "android.zip";
    // macOS writes names in normal form D; the same name in both forms is
    // two files, and the message gets both.
    write_zip(android, {{"WhatsApp Chat with Ann.txt", android_chat},
                        {"IMG-20220318-WA0001.jpg", "img"},
                        {"VID-20220318-WA0002.mp4", "vid"},
                        {e_acute_nfd, "resume, decomposed name"},
                        {e_acute_nfc, "resume, composed name"}});
    run_files(run, {iphone, android});
    struct Want {
        const char* name;
        bool present;
        const char* text;
    };
    const std::vector<Want> iphone_want = {{"00000046-Some file.txt", true, ""},
                                           {"00000046-Some file.txt", true, ""},
                                           {"00000047-PHOTO.jpg", true, "See this"},
                                           {"00000048-x.jpg", true, ""},
                                           {"00000049-y.jpg", true, ""},
                                           {"2015-08-04-PHOTO-00004762.jpg", true, ""},
                                           {"00000050-z.pdf", false, ""}};
    const auto iphone_messages = messages_of_export(run.extract(), 1);
    ASSERT_EQ(iphone_messages.size(), iphone_want.size());
    for (std::size_t i = 0; i < iphone_want.size(); ++i) {
        const auto& m = iphone_messages[i];
        ASSERT_EQ(m["attachments"].size(), 1u) << i;
        EXPECT_EQ(m["attachments"][0]["original_name"], iphone_want[i].name) << i;
        EXPECT_EQ(m["attachments"][0]["missing"], !iphone_want[i].present) << i;
        EXPECT_EQ(m["text"], iphone_want[i].text) << i;
    }
    const auto android_messages = messages_of_export(run.extract(), 2);
    ASSERT_EQ(android_messages.size(), 4u);
    EXPECT_EQ(android_messages[0]["attachments"][0]["missing"], false);
    EXPECT_EQ(android_messages[0]["text"], "caption");
    EXPECT_EQ(android_messages[1]["attachments"][0]["original_name"], "VID-20220318-WA0002.mp4");
    EXPECT_EQ(android_messages[1]["attachments"][0]["missing"], false);
    const auto& both = android_messages[2]["attachments"];
    ASSERT_EQ(both.size(), 2u);
    std::set<std::string> contents;
    for (const auto& attachment : both) {
        EXPECT_EQ(attachment["missing"], false);
        contents.insert(read_file(run.stage.path() / "attachments" /
                                  attachment["stage_name"].get<std::string>()));
    }
    EXPECT_EQ(contents,
              (std::set<std::string>{"resume, decomposed name", "resume, composed name"}));
    EXPECT_EQ(android_messages[3]["attachments"][0]["missing"], true);
}

// Some exports leave out the space after a sender's colon; a known writer's
// label still names a message, anything else stays a system line.
TEST(AndroidWhatsAppForms, a_known_writer_without_a_space_after_the_colon) {
    const std::string iphone =
        "[14/03/2024, 09:12:04] Dana: are you coming?\r\n"
        "[14/03/2024, 09:12:05] Dana:see you\r\n"
        "at the station\r\n"
        "[14/03/2024, 09:12:06] Lee Park:\xE2\x80\x8Eimage omitted\r\n"
        "[14/03/2024, 09:12:07] Lee Park: ok\r\n"
        "[14/03/2024, 09:12:08] Sam:not a writer here\r\n";
    const std::string android =
        "14/03/2024, 09:12 - Dana: are you coming?\n"
        "14/03/2024, 09:13 - Dana:see you: at 10\n"
        "bring it\n"
        "14/03/2024, 09:14 - Dana changed the subject to \"Plans:May\"\n";
    ExportRun run;
    run_files(run, write_texts(run.folder, {iphone, android}));
    expect_messages(messages_of_export(run.extract(), 1),
                    {{"2024-03-14T09:12:04.000Z", "Dana", "are you coming?"},
                     {"2024-03-14T09:12:05.000Z", "Dana", "see you\nat the station"},
                     {"2024-03-14T09:12:06.000Z", "Lee Park", ""},
                     {"2024-03-14T09:12:07.000Z", "Lee Park", "ok"},
                     {"2024-03-14T09:12:08.000Z", nullptr, "Sam:not a writer here"}},
                    "iPhone");
    EXPECT_EQ(messages_of_export(run.extract(), 1)[2]["attachments"].size(), 1u);
    expect_messages(
        messages_of_export(run.extract(), 2),
        {{"2024-03-14T09:12:00.000Z", "Dana", "are you coming?"},
         {"2024-03-14T09:13:00.000Z", "Dana", "see you: at 10\nbring it"},
         {"2024-03-14T09:14:00.000Z", nullptr, "Dana changed the subject to \"Plans:May\""}},
        "Android");
}

// Without a message naming the number, the contact's name comes from the
// export's title in its language, or from the chat's one other writer, and
// the source description says which.
TEST(AndroidWhatsAppForms, the_contact_is_named_by_the_title_or_the_one_other_writer) {
    const std::string chat =
        "14/03/2024, 09:12 - Sam: hi\n"
        "14/03/2024, 09:13 - Me: hello\n";
    struct Row {
        std::string file;   // as the user picked it
        std::string entry;  // the chat text inside a ZIP; empty for a .txt
        const char* self_name;
        const char* name;  // null: none
        const char* said;
    };
    const std::vector<Row> rows = {
        {"WhatsApp Chat with Sam.txt", "", nullptr, "Sam", "is taken from the export's title"},
        {"WhatsApp Chat with Sam (1).txt", "", nullptr, "Sam", "is taken from the export's title"},
        {"Chat de WhatsApp con Sam.zip", "Chat de WhatsApp con Sam.txt", nullptr, "Sam",
         "is taken from the export's title"},
        {"export.zip", "WhatsApp-Chat mit Sam.txt", nullptr, "Sam",
         "is taken from the export's title"},
        {"Sam ile WhatsApp Sohbeti.txt", "", nullptr, "Sam", "is taken from the export's title"},
        {"\xD0\xA7\xD0\xB0\xD1\x82 WhatsApp \xD1\x81 Sam.txt", "", nullptr, "Sam",
         "is taken from the export's title"},
        {"chat.txt", "", "Me", "Sam", "is the chat's one other writer"},
        {"chat.txt", "", nullptr, nullptr, ""},
    };
    for (const Row& row : rows) {
        TempFolder folder;
        const auto file = folder.path() / row.file;
        if (row.entry.empty()) {
            write_file(file, chat);
        } else {
            write_zip(file, {{row.entry, chat}});
        }
        nlohmann::json request = request_for({file});
        if (row.self_name) request["whatsapp_android_self_names"] = {row.self_name};
        PrivateStage stage;
        const Extraction extraction = run_extraction(request, stage.path());
        ASSERT_EQ(extraction.run.exit_code, 0) << row.file << extraction.run.out;
        const nlohmann::json& extract = extraction.extract;
        const std::string description = extract["sources"][0]["description"];
        if (!row.name) {
            EXPECT_TRUE(extract["contact_name"].is_null()) << row.file;
            EXPECT_EQ(description.find("contact's name"), std::string::npos) << description;
            continue;
        }
        EXPECT_EQ(extract["contact_name"], row.name) << row.file;
        EXPECT_NE(description.find(std::string("the contact's name, Sam, ") + row.said),
                  std::string::npos)
            << description;
        bool marked = false;
        for (const auto& p : conversation_of_export(extract, 1)["participants"]) {
            if (p["handle"] == "Sam") marked = p["is_contact"].get<bool>();
        }
        EXPECT_TRUE(marked) << row.file;
        // What the PDF and the suggested names are made from.
        const EngineRun render =
            run_engine("render-consumer-pdf",
                       {{"bundle_dir", stage.path().string()}, {"order_mode", "by_date"}});
        ASSERT_EQ(render.exit_code, 0) << render.out;
        EXPECT_EQ(render.reply["result"]["contact_name"], row.name) << row.file;
        std::filesystem::remove(render.reply["result"]["pdf_path"].get<std::string>());
    }
}

TEST(AndroidWhatsAppForms, an_oversize_text_export_is_too_large) {
    TempFolder folder;
    const auto file = folder.path() / "huge.txt";
    write_file(file, "18/03/2022, 10:00 - Ann: hi\n");
    std::filesystem::resize_file(file,
                                 android::kMaxChatTextBytes + 1);  // sparse: nothing is written
    PrivateStage stage;
    auto extraction = run_extraction(request_for({file}), stage.path());
    EXPECT_EQ(extraction.run.exit_code, 3) << extraction.run.out;
    EXPECT_EQ(extraction.run.reply["error"]["code"], "source_snapshot_too_large");
    EXPECT_TRUE(files_below(stage.path()).empty());
}

// More messages than one PDF can show are refused while they are read, and
// nothing is staged; one fewer day would be read.
TEST(AndroidWhatsAppForms, a_selection_larger_than_one_pdf_is_refused) {
    TempFolder folder;
    const auto file = folder.path() / "WhatsApp Chat with Ann.txt";
    {
        std::ofstream out(file);
        for (std::size_t i = 0; i <= model::kMaxExtractMessages; ++i)
            out << "18/03/2022, 10:" << (i % 60 < 10 ? "0" : "") << i % 60 << " - Ann: " << i
                << "\n";
    }
    PrivateStage stage;
    auto extraction = run_extraction(request_for({file}), stage.path());
    EXPECT_EQ(extraction.run.exit_code, 3) << extraction.run.out;
    EXPECT_EQ(extraction.run.reply["error"]["code"], "source_snapshot_too_large");
    EXPECT_TRUE(files_below(stage.path()).empty());
}

}  // namespace
}  // namespace pv::engine::testing
