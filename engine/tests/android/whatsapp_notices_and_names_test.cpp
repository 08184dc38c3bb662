// Who says what in a WhatsApp export, through the real engine executable:
// WhatsApp's notices under a sender label are notices, whatever the label
// and the spacing; a person's name may hold any character and her words stay
// hers; names from a title or a label are fit to show. Every line here is
// our own, written in the shapes exports take.
#include <gtest/gtest.h>

#include "android_fixtures.h"
#include "model/display_name.h"
#include "support/names_fit_to_show.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

constexpr const char* kLrm = "\xE2\x80\x8E";
constexpr const char* kNarrowSpace = "\xE2\x80\xAF";

// One chat row: the export's text and what its one message must read as.
struct Row {
    std::string chat;
    const char* sender;  // null: a system line of kind event
    const char* event;   // "notice" or "group_event"; null for a message
    std::string text;
};

// Every chat as an export of its own, read in one extraction; the messages
// of each in order.
std::vector<std::vector<nlohmann::json>> read_each(const std::vector<std::string>& chats) {
    TempFolder folder;
    PrivateStage stage;
    nlohmann::json paths = nlohmann::json::array();
    for (std::size_t i = 0; i < chats.size(); ++i) {
        const auto file = folder.path() / ("chat" + std::to_string(i + 1) + ".txt");
        write_file(file, chats[i]);
        paths.push_back(file.string());
    }
    const Extraction extraction = run_extraction({{"channels", {"whatsapp_android"}},
                                                  {"whatsapp_android_exports", paths},
                                                  {"whatsapp_android_export_tz", "UTC"}},
                                                 stage.path());
    EXPECT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    std::vector<std::vector<nlohmann::json>> out(chats.size());
    if (extraction.extract.is_null()) return out;
    for (const auto& conversation : extraction.extract["channels"][0]["conversations"]) {
        const std::string id = conversation["id"];
        const std::size_t n = std::stoul(id.substr(id.rfind(':') + 1));
        for (const auto& message : conversation["messages"]) out.at(n - 1).push_back(message);
    }
    return out;
}

void expect_rows(const std::vector<Row>& rows) {
    std::vector<std::string> chats;
    for (const Row& row : rows) chats.push_back(row.chat);
    const auto read = read_each(chats);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        ASSERT_EQ(read[i].size(), 1u) << row.chat;
        const nlohmann::json& m = read[i][0];
        EXPECT_EQ(m["text"], row.text) << row.chat;
        if (row.event) {
            EXPECT_TRUE(m["sender_name"].is_null()) << row.chat;
            ASSERT_TRUE(m["system_event"].is_object()) << row.chat;
            EXPECT_EQ(m["system_event"]["kind"], row.event) << row.chat;
        } else {
            EXPECT_EQ(m["sender_name"], row.sender) << row.chat;
            EXPECT_TRUE(m["system_event"].is_null()) << row.chat;
        }
    }
}

std::string iphone(const std::string& label, const std::string& words, bool marked = true) {
    return "[5/27/20, 21:26:01] " + label + ": " + (marked ? kLrm : "") + words + "\r\n";
}

TEST(AndroidWhatsAppNotices, notices_under_a_label_are_notices) {
    const std::string tilde_budi = std::string("~") + kNarrowSpace + "Budi";
    const std::vector<Row> rows = {
        {iphone("Budi", "Budi pinned a message"), nullptr, "notice", "Budi pinned a message"},
        {iphone("Budi ", "Budi pinned a message"), nullptr, "notice", "Budi pinned a message"},
        {iphone(tilde_budi, tilde_budi + " pinned a message"), nullptr, "notice",
         tilde_budi + " pinned a message"},
        {iphone("Trip", "Ann changed the settings so only admins can edit the group settings"),
         nullptr, "group_event",
         "Ann changed the settings so only admins can edit the group settings"},
        {iphone("Trip", "Ann changed the settings so all members can edit the group settings"),
         nullptr, "group_event",
         "Ann changed the settings so all members can edit the group settings"},
        // Words that tell a notice apart alone need no mark.
        {iphone("Trip", "Ann changed the settings so only admins can edit the group settings",
                false),
         nullptr, "group_event",
         "Ann changed the settings so only admins can edit the group settings"},
        {iphone("Trip ",
                "Ann changed this group's settings to allow all members to send messages to "
                "this group",
                false),
         nullptr, "group_event",
         "Ann changed this group's settings to allow all members to send messages to this group"},
        {iphone("Trip", "Ann turned on admin approval to join this group. Click to change."),
         nullptr, "group_event",
         "Ann turned on admin approval to join this group. Click to change."},
        {"[27.05.20, 21:26:01] Reise: " + std::string(kLrm) + "Anna hat die Gruppe erstellt.\r\n",
         nullptr, "group_event", "Anna hat die Gruppe erstellt."},
        {"[27.05.20, 21:26:01] Anna: " + std::string(kLrm) + "Anna hat eine Nachricht fixiert.\r\n",
         nullptr, "notice", "Anna hat eine Nachricht fixiert."},
        {"[27.05.20, 21:26:01] Reise: " + std::string(kLrm) + "Anna hat " + tilde_budi + ", ~" +
             kNarrowSpace + "Carl und 4 weitere Personen hinzugefügt. Tippe, um alle zu sehen.\r\n",
         nullptr, "group_event",
         "Anna hat " + tilde_budi + ", ~" + kNarrowSpace +
             "Carl und 4 weitere Personen hinzugefügt. Tippe, um alle zu sehen."},
        {"[27.05.20, 21:26:01] Reise: " + std::string(kLrm) +
             "Anna hat die Einstellungen so geändert, dass alle Mitglieder weitere Personen "
             "hinzufügen können\r\n",
         nullptr, "group_event",
         "Anna hat die Einstellungen so geändert, dass alle Mitglieder weitere Personen "
         "hinzufügen können"},
        {"[27/05/2020 21:26:01] Viagem: " + std::string(kLrm) + "Ana fixou uma mensagem\r\n",
         nullptr, "notice", "Ana fixou uma mensagem"},
        {"[27/05/20 21.26.01] Liburan: " + std::string(kLrm) + "Budi menyematkan pesan\r\n",
         nullptr, "notice", "Budi menyematkan pesan"},
        {"[27/05/20 21.26.01] Liburan: " + std::string(kLrm) +
             "Budi mengubah setelan agar hanya admin yang dapat mengedit info grup\r\n",
         nullptr, "group_event",
         "Budi mengubah setelan agar hanya admin yang dapat mengedit info grup"},
        {"[27.5.2020, 21:26:01] טיול: " + std::string(kLrm) + "דנה הצמיד/ה הודעה\r\n", nullptr,
         "notice", "דנה הצמיד/ה הודעה"},
        {iphone("Ann", "You created the community Neighbours"), nullptr, "group_event",
         "You created the community Neighbours"},
        {iphone("Ann", "Ann added this group to the community Neighbours. Tap to learn more"),
         nullptr, "group_event",
         "Ann added this group to the community Neighbours. Tap to learn more"},
        {iphone("Ann", "Ann started a video call"), nullptr, "notice", "Ann started a video call"},
        // A person's words that only look like one stay hers.
        {iphone("Ann", "I pinned a message", false), "Ann", nullptr, "I pinned a message"},
        {iphone("Ann", "Ann pinned a message", false), "Ann", nullptr, "Ann pinned a message"},
        {iphone("Ann", "Ann pinned a message for you"), "Ann", nullptr,
         "Ann pinned a message for you"},
        // Android writes the caller's name before a call's words.
        {"5/27/20, 21:26 - Dmitry S: Missed voice call\n", "Dmitry S", nullptr,
         "Missed voice call"},
    };
    expect_rows(rows);
}

TEST(AndroidWhatsAppNotices, a_name_may_hold_any_character) {
    const std::string hebrew = "יהונתן פניאל נדל\"ן";
    const std::vector<Row> rows = {
        {"5/27/20, 21:26 - " + hebrew + ": ערב טוב\n", hebrew.c_str(), nullptr, "ערב טוב"},
        {"5/27/20, 21:26 - " + hebrew + ": \"מחר\"\n", hebrew.c_str(), nullptr, "\"מחר\""},
        {"5/27/20, 21:26 - נדל\"ן: Ben left\n", "נדל\"ן", nullptr, "Ben left"},
        {"5/27/20, 21:26 - Dr. A. \"Sam\" Lee (work): hi\n", "Dr. A. \"Sam\" Lee (work)", nullptr,
         "hi"},
        {"5/27/20, 21:26 - ~ Budi \xF0\x9F\x98\x8A #2: halo\n", "~ Budi \xF0\x9F\x98\x8A #2",
         nullptr, "halo"},
        {"5/27/20, 21:26 - Ann \xE2\x80\x9C"
         "Boss: hi\n",
         "Ann \xE2\x80\x9C"
         "Boss",
         nullptr, "hi"},
        {"5/27/20, 21:26 - Ann \xC2\xAB"
         "Boss: hi\n",
         "Ann \xC2\xAB"
         "Boss",
         nullptr, "hi"},
        {"5/27/20, 21:26 - O'Neil, J.: it's \"fine\"\n", "O'Neil, J.", nullptr, "it's \"fine\""},
        {"5/27/20, 21:26 - " + std::string(kLrm) + "+972 50-123-4567" + kLrm + ": שלום\n",
         "+972 50-123-4567", nullptr, "שלום"},
        {"5/27/20, 21:26 - Dana \xE2\x80\xAA"
         "K\xE2\x80\xAC Lee: hi\n",
         "Dana \xE2\x80\xAA"
         "K\xE2\x80\xAC Lee",
         nullptr, "hi"},
        // A notice whose subject holds a colon is still a notice.
        {"5/27/20, 21:26 - Ann changed the subject to \"Trip: May\"\n", nullptr, "group_event",
         "Ann changed the subject to \"Trip: May\""},
        {"5/27/20, 21:26 - Ann changed the subject from \"Trip: May\" to \"Trip: June\"\n", nullptr,
         "group_event", "Ann changed the subject from \"Trip: May\" to \"Trip: June\""},
        {"5/27/20, 21:26 - Ann hat die Gruppe \xE2\x80\x9E"
         "Reise: Mai\xE2\x80\x9C erstellt.\n",
         nullptr, "group_event",
         "Ann hat die Gruppe \xE2\x80\x9E"
         "Reise: Mai\xE2\x80\x9C erstellt."},
    };
    expect_rows(rows);
}

TEST(AndroidWhatsAppNotices, notices_in_scripts_written_without_spaces) {
    // Names and words of many letters with no space or other ASCII between
    // them, long enough that a notice's ends are read a part at a time.
    const std::string yamada = "山田太郎右衛門之助";
    const std::string suzuki = "鈴木花子次郎三郎四郎";
    const std::vector<Row> rows = {
        {"27/05/2020, 21:26 - " + yamada + "が" + suzuki + "を追加しました\n", nullptr,
         "group_event", yamada + "が" + suzuki + "を追加しました"},
        {"27/05/2020, 21:26 - " + yamada + "が退出しました\n", nullptr, "group_event",
         yamada + "が退出しました"},
        {"27/05/2020, 21:26 - " + yamada + "とのセキュリティコードが変更されました。\n", nullptr,
         "notice", yamada + "とのセキュリティコードが変更されました。"},
        {"27/05/2020, 21:26 - " + yamada + ": " + suzuki + "さんを明日の会議に招待しました\n",
         yamada.c_str(), nullptr, suzuki + "さんを明日の会議に招待しました"},
    };
    expect_rows(rows);
}

const std::string kTwoMessages = "5/27/20, 21:26 - Ann: hi\n5/27/20, 21:27 - Me: yo\n";

TEST(AndroidWhatsAppNames, titles_are_fit_to_show) {
    TempFolder folder;
    struct Title {
        std::filesystem::path file;
        std::string want;  // the conversation's title; empty: only bounded
    };
    std::vector<Title> titles;
    titles.push_back(
        {folder.path() / "WhatsApp Chat with Ann\nSmith\x1B[31m\x07.txt", "Ann Smith[31m"});
    titles.push_back({folder.path() / "WhatsApp Chat with Ann\t\x1B\r\n.txt", "Ann"});
    write_file(titles[0].file, kTwoMessages);
    write_file(titles[1].file, kTwoMessages);
    const std::pair<std::string, std::string> entries[] = {
        {"WhatsApp Chat with " + std::string(60000, 'A') + ".txt", ""},
        {"WhatsApp Chat with B" + repeated(kAcute, 20000) + ".txt",
         "B" + repeated(kAcute, model::kMaxCombiningMarksPerCharacter)},
    };
    for (const auto& [entry, want] : entries) {
        titles.push_back({folder.path() / ("chat" + std::to_string(titles.size()) + ".zip"), want});
        write_zip(titles.back().file, {{entry, kTwoMessages}});
    }
    for (const Title& title : titles) {
        const std::string what = title.file.filename().string().substr(0, 40);
        PrivateStage stage;
        const Extraction extraction =
            run_extraction({{"channels", {"whatsapp_android"}},
                            {"whatsapp_android_exports", {title.file.string()}},
                            {"whatsapp_android_self_names", {"Me"}},
                            {"whatsapp_android_export_tz", "UTC"}},
                           stage.path());
        ASSERT_EQ(extraction.run.exit_code, 0) << what << extraction.run.out;
        const auto& extract = extraction.extract;
        const auto& conversation = extract["channels"][0]["conversations"][0];
        ASSERT_TRUE(conversation["title"].is_string())
            << what << conversation.dump().substr(0, 300);
        const std::string name = conversation["title"];
        expect_fit_to_show(name, what);
        if (!title.want.empty()) {
            EXPECT_EQ(name, title.want) << what;
        } else {
            EXPECT_EQ(name.substr(0, 100), std::string(100, 'A')) << what;
            EXPECT_EQ(name.substr(name.size() - 3), "\xE2\x80\xA6") << what;
        }
        if (extract["contact_name"].is_string()) {
            expect_fit_to_show(extract["contact_name"], what);
        }
        expect_fit_to_show(extract["sources"][0]["description"], what);
    }
}

TEST(AndroidWhatsAppNames, sender_labels_are_fit_to_show) {
    TempFolder folder;
    const auto file = folder.path() / "chat.txt";
    const std::string long_name(60000, 'L');
    write_file(file,
               "5/27/20, 21:26 - Ann\x1B[2J\x07 Lee: one\n"
               "5/27/20, 21:27 - " +
                   long_name + ": two\n" + "5/27/20, 21:28 - C" + repeated(kAcute, 20000) +
                   ": three\n" + "5/27/20, 21:29 - Dan\xC2\x85Ray: four\n");
    const std::vector<std::string> want = {
        "Ann[2J Lee", "", "C" + repeated(kAcute, model::kMaxCombiningMarksPerCharacter), "Dan Ray"};

    PrivateStage stage;
    const Extraction extraction = run_extraction({{"channels", {"whatsapp_android"}},
                                                  {"whatsapp_android_exports", {file.string()}},
                                                  {"whatsapp_android_export_tz", "UTC"}},
                                                 stage.path());
    ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
    const auto messages = messages_of(extraction.extract, "whatsapp_android");
    ASSERT_EQ(messages.size(), want.size());
    const char* texts[] = {"one", "two", "three", "four"};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(messages[i]["text"], texts[i]) << i;
        const std::string sender = messages[i]["sender_name"];
        expect_fit_to_show(sender, "sender " + std::to_string(i));
        if (!want[i].empty()) {
            EXPECT_EQ(sender, want[i]) << i;
        }
    }
    EXPECT_EQ(messages[1]["sender_name"].get<std::string>().substr(0, 100),
              long_name.substr(0, 100));
    for (const auto& participant :
         extraction.extract["channels"][0]["conversations"][0]["participants"]) {
        expect_fit_to_show(participant["display_name"], "participant");
        expect_fit_to_show(participant["handle"], "participant");
    }

    auto inspection = run_engine("inspect-whatsapp-android-export", {{"path", file.string()}});
    ASSERT_EQ(inspection.exit_code, 0) << inspection.out;
    const auto& labels = inspection.reply["result"]["sender_labels"];
    ASSERT_EQ(labels.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        expect_fit_to_show(labels[i], "label " + std::to_string(i));
        if (!want[i].empty()) {
            EXPECT_EQ(labels[i], want[i]) << i;
        }
    }
}

}  // namespace
}  // namespace pv::engine::testing
