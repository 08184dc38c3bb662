// One chat exported in each header form phones write (day or month first,
// two- or four-digit years, year first, 24 or 12 hours, iPhone-style brackets
// with seconds, a .txt or a .zip), through the real engine: every form gives
// the same messages and the same senders.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "android_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

struct Moment {
    int year, month, day, hour, minute;
};

struct Line {
    Moment at;
    const char* body;  // "Name: text", or a system line
};

// A system line, continuation lines, and a day above 12 that tells the
// day-first forms from the month-first ones.
const Line kChat[] = {
    {{2021, 4, 5, 8, 6}, "Messages and calls are end-to-end encrypted."},
    {{2021, 4, 5, 8, 7}, "Anna: Good morning"},
    {{2021, 4, 5, 14, 30}, "Ben: Lunch?\nAt noon\nat the usual place"},
    {{2021, 11, 23, 21, 5}, "Anna: Late one"},
    {{2021, 12, 31, 23, 59}, "Ben: Happy new year"},
};

std::string format(const char* pattern, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

std::string twelve_hour(const Moment& m) {
    int hour = m.hour % 12 == 0 ? 12 : m.hour % 12;
    return format("%d:%02d %s", hour, m.minute, m.hour < 12 ? "AM" : "PM");
}

struct ExportForm {
    const char* name;
    std::function<std::string(const Moment&)> header;
    bool zipped;
};

const ExportForm kForms[] = {
    {"dd/mm/yy 24h",
     [](const Moment& m) {
         return format("%02d/%02d/%02d, %02d:%02d - ", m.day, m.month, m.year % 100, m.hour,
                       m.minute);
     },
     false},
    {"m/d/yy 24h",
     [](const Moment& m) {
         return format("%d/%d/%02d, %02d:%02d - ", m.month, m.day, m.year % 100, m.hour, m.minute);
     },
     false},
    {"[m/d/yy, HH:MM:SS] in a zip",
     [](const Moment& m) {
         return format("[%d/%d/%02d, %02d:%02d:00] ", m.month, m.day, m.year % 100, m.hour,
                       m.minute);
     },
     true},
    {"mm/dd/yyyy 12h",
     [](const Moment& m) {
         return format("%02d/%02d/%04d, ", m.month, m.day, m.year) + twelve_hour(m) + " - ";
     },
     false},
    {"yyyy/mm/dd 24h",
     [](const Moment& m) {
         return format("%04d/%02d/%02d, %02d:%02d - ", m.year, m.month, m.day, m.hour, m.minute);
     },
     false},
};

TEST(WhatsAppExportForms, every_form_gives_the_same_messages_and_senders) {
    for (const ExportForm& form : kForms) {
        SCOPED_TRACE(form.name);
        std::string text;
        for (const Line& line : kChat) text += form.header(line.at) + line.body + "\n";
        TempFolder folder;
        const auto file = folder.path() / (form.zipped ? "WhatsApp Chat with Trip.zip"
                                                       : "WhatsApp Chat with Trip.txt");
        if (form.zipped) {
            write_zip(file, {{"WhatsApp Chat with Trip.txt", text}});
        } else {
            write_file(file, text);
        }

        PrivateStage stage;
        Extraction extraction = run_extraction({{"channels", {"whatsapp_android"}},
                                                {"whatsapp_android_exports", {file.string()}},
                                                {"whatsapp_android_export_tz", "UTC"}},
                                               stage.path());
        ASSERT_EQ(extraction.run.exit_code, 0) << extraction.run.out;
        EXPECT_TRUE(extraction.run.err.empty());
        const auto messages = messages_of(extraction.extract, "whatsapp_android");
        ASSERT_EQ(messages.size(), 5u) << text;
        EXPECT_FALSE(messages[0]["system_event"].is_null());
        const std::vector<std::vector<std::string>> expected = {
            {"2021-04-05T08:07:00.000Z", "Anna", "Good morning"},
            {"2021-04-05T14:30:00.000Z", "Ben", "Lunch?\nAt noon\nat the usual place"},
            {"2021-11-23T21:05:00.000Z", "Anna", "Late one"},
            {"2021-12-31T23:59:00.000Z", "Ben", "Happy new year"},
        };
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& m = messages[i + 1];
            EXPECT_TRUE(m["system_event"].is_null()) << i;
            EXPECT_EQ(m["time_utc"], expected[i][0]) << i;
            EXPECT_EQ(m["sender_name"], expected[i][1]) << i;
            EXPECT_EQ(m["text"], expected[i][2]) << i;
            EXPECT_EQ(m["direction"], "unconfirmed") << i;
        }

        EngineRun inspection =
            run_engine("inspect-whatsapp-android-export", {{"path", file.string()}});
        ASSERT_EQ(inspection.exit_code, 0) << inspection.out;
        EXPECT_TRUE(inspection.err.empty());
        EXPECT_EQ(inspection.reply["result"]["sender_labels"], nlohmann::json({"Anna", "Ben"}));
    }
}

}  // namespace
}  // namespace pv::engine::testing
