// Names from a WhatsApp export's title and its sender labels, through the
// real engine executable: fit to show wherever they go. Every line here is
// our own, written in the shapes exports take.
#include <gtest/gtest.h>

#include <algorithm>

#include "android_fixtures.h"
#include "model/display_name.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

// No control character, at most a few marks on a character, and a bound on
// the bytes.
void expect_fit_to_show(const std::string& name, const std::string& what) {
    EXPECT_LE(name.size(), model::kMaxDisplayNameBytes) << what;
    std::size_t marks = 0;
    std::size_t most_marks = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << what << " byte " << i;
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << what << " byte " << i;
        }
        // U+0301, the combining acute accent the names below pile up.
        if (name.compare(i, 2, "\xCC\x81") == 0) {
            most_marks = std::max(most_marks, ++marks);
            ++i;
        } else if ((c & 0xC0) != 0x80) {
            marks = 0;
        }
    }
    EXPECT_LE(most_marks, model::kMaxCombiningMarksPerCharacter) << what;
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kAcute = "\xCC\x81";
const std::string kTwoMessages = "5/27/20, 21:26 - Ann: hi\n5/27/20, 21:27 - Me: yo\n";

TEST(AndroidWhatsAppNames, titles_are_fit_to_show) {
    TempFolder folder;
    struct Title {
        std::filesystem::path file;
        std::string want;  // the conversation's title; empty: only bounded
    };
    std::vector<Title> titles;
    titles.push_back({folder.path() / "WhatsApp Chat with Ann\nSmith\x1B[31m\x07.txt",
                      "Ann Smith[31m"});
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
        ASSERT_TRUE(conversation["title"].is_string()) << what << conversation.dump().substr(0, 300);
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
    write_file(file, "5/27/20, 21:26 - Ann\x1B[2J\x07 Lee: one\n"
                     "5/27/20, 21:27 - " +
                         long_name + ": two\n" + "5/27/20, 21:28 - C" +
                         repeated(kAcute, 20000) + ": three\n" +
                         "5/27/20, 21:29 - Dan\xC2\x85Ray: four\n");
    const std::vector<std::string> want = {
        "Ann[2J Lee", "", "C" + repeated(kAcute, model::kMaxCombiningMarksPerCharacter),
        "Dan Ray"};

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
    EXPECT_EQ(messages[1]["sender_name"].get<std::string>().substr(0, 100), long_name.substr(0, 100));
    for (const auto& participant : extraction.extract["channels"][0]["conversations"][0]["participants"]) {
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
