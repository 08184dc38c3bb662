// Header forms of WhatsApp exports, the file-wide date order, continuation
// and system lines.
#include "android/whatsapp_chat_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "third_party_samples.h"

namespace pv::engine::android {
namespace {

struct HeaderCase {
    const char* line;
    DateOrder order;
    LocalDateTime expected;
    const char* rest;
};

TEST(WhatsAppChatText, reads_every_known_header_form) {
    const HeaderCase cases[] = {
        {"28/04/21, 21:41 - Anna: hi",
         DateOrder::day_month_year,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
        {"4/28/21, 9:41 PM - Anna: hi",
         DateOrder::month_day_year,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
        {"28.04.21, 21:41 - Anna: hi",
         DateOrder::day_month_year,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
        {"2021/04/28, 21:41 - Anna: hi",
         DateOrder::day_month_year,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
        {"2021-04-28, 21:41 - Anna: hi",
         DateOrder::month_day_year,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
        {"28-04-2021 21:41 - Anna: hi",
         DateOrder::day_month_year,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
        {"4/28/21, 9:41\xE2\x80\xAFPM - Anna: hi",
         DateOrder::month_day_year,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
        {"28/4/21, 9:41\xC2\xA0p.\xC2\xA0m. - Anna: hi",
         DateOrder::day_month_year,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
        {"28/4/21, 12:05 a.m. - Anna: hi",
         DateOrder::day_month_year,
         {2021, 4, 28, 0, 5, 0},
         "Anna: hi"},
        {"28/4/21, 12:05 pm - Anna: hi",
         DateOrder::day_month_year,
         {2021, 4, 28, 12, 5, 0},
         "Anna: hi"},
        {"[28.04.21, 21:41:05] Anna: hi",
         DateOrder::day_month_year,
         {2021, 4, 28, 21, 41, 5},
         "Anna: hi"},
        {"\xE2\x80\x8E[4/28/21, 9:41:05 PM] Anna: hi",
         DateOrder::month_day_year,
         {2021, 4, 28, 21, 41, 5},
         "Anna: hi"},
        {"2022/12/24, 13:01. - Anna: hi",
         DateOrder::day_month_year,
         {2022, 12, 24, 13, 1, 0},
         "Anna: hi"},
        {"9/24/2019 11:30 p.m. - Anna: hi",
         DateOrder::month_day_year,
         {2019, 9, 24, 23, 30, 0},
         "Anna: hi"},
        {"28/04/21, 21:41 \xE2\x80\x93 Anna: hi",
         DateOrder::day_month_year,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
        {"21-04-28, 21:41 - Anna: hi",
         DateOrder::year_month_day,
         {2021, 4, 28, 21, 41, 0},
         "Anna: hi"},
    };
    for (const HeaderCase& c : cases) {
        auto header = match_chat_header(c.line);
        ASSERT_TRUE(header.has_value()) << c.line;
        auto date = header_date(*header, c.order);
        ASSERT_TRUE(date.has_value()) << c.line;
        EXPECT_EQ(date->year, c.expected.year) << c.line;
        EXPECT_EQ(date->month, c.expected.month) << c.line;
        EXPECT_EQ(date->day, c.expected.day) << c.line;
        EXPECT_EQ(date->hour, c.expected.hour) << c.line;
        EXPECT_EQ(date->minute, c.expected.minute) << c.line;
        EXPECT_EQ(date->second, c.expected.second) << c.line;
        EXPECT_EQ(header->rest, c.rest) << c.line;
    }
}

TEST(WhatsAppChatText, lines_that_are_no_header) {
    for (const char* line :
         {"Hello there", "28/04/21 hello", "[28/04/21, 21:41 Anna: hi", "123/04/21, 21:41 - x",
          "28/04/21, 21:4 - x", "2021/04/2021, 10:00 - x", "10.30: meet at the station",
          "at 10:30 - Ann: hi", ""}) {
        EXPECT_FALSE(match_chat_header(line).has_value()) << line;
    }
}

// "13. 6. 2018. 21:25:15 Ann: hi" has no terminator; such a line is a header
// only in a file that writes all of its headers so.
TEST(WhatsAppChatText, bare_headers_only_in_files_written_so) {
    auto bare = parse_chat_text("13. 6. 2018. 21:25:15 Ann: hi\n13. 6. 2018. 21:26:00 Ben: yes\n");
    ASSERT_TRUE(bare.ok());
    ASSERT_EQ(bare->entries.size(), 2u);
    EXPECT_EQ(bare->entries[1].sender, "Ben");
    EXPECT_EQ(bare->entries[1].text, "yes");
    auto mixed =
        parse_chat_text("28/04/21, 21:40 - Ann: the plan\n28/04/21, 21:41 Ben: is a line of it\n");
    ASSERT_TRUE(mixed.ok());
    ASSERT_EQ(mixed->entries.size(), 1u);
    EXPECT_EQ(mixed->entries[0].text, "the plan\n28/04/21, 21:41 Ben: is a line of it");
}

// whatstk's list of header formats, each written out for one moment.
TEST(WhatsAppChatText, reads_the_whatstk_format_list) {
    PV_SAMPLE_OR_SKIP(format_list, "whatsapp/whatstk/header_format_support.json");
    std::ifstream in(format_list);
    ASSERT_TRUE(in.good());
    const auto formats = nlohmann::json::parse(in);
    ASSERT_FALSE(formats.empty());
    for (const auto& row : formats) {
        std::string format = row["format"];
        std::string line;
        for (std::size_t i = 0; i < format.size(); ++i) {
            if (format[i] != '%') {
                line.push_back(format[i]);
                continue;
            }
            const std::string token =
                format.substr(i + 1, format.compare(i + 1, 4, "name") == 0 ? 4 : 1);
            i += token.size();
            if (token == "y")
                line += "21";
            else if (token == "m")
                line += "04";
            else if (token == "d")
                line += "28";
            else if (token == "H")
                line += "21";
            else if (token == "I")
                line += "09";
            else if (token == "M")
                line += "41";
            else if (token == "S")
                line += "05";
            else if (token == "p")
                line += "PM";
            else if (token == "name")
                line += "Anna";
        }
        line += " hi";
        const bool year_first = format.rfind("%y", 0) == 0 || format.rfind("[%y", 0) == 0;
        auto parsed = parse_chat_text(line + "\n" + line + "\n");
        ASSERT_TRUE(parsed.ok()) << format;
        ASSERT_EQ(parsed->entries.size(), 2u) << format;
        const ChatEntry& entry = parsed->entries.front();
        EXPECT_EQ(entry.kind, ChatEntryKind::message) << format;
        EXPECT_EQ(entry.sender, "Anna") << format;
        EXPECT_EQ(entry.text, "hi") << format;
        EXPECT_EQ(entry.local.hour, 21) << format;
        EXPECT_EQ(entry.local.minute, 41) << format;
        // 28 and 04 tell day and month apart; 21 in front is a year or a day.
        if (!year_first) {
            EXPECT_EQ(entry.local.year, 2021) << format;
            EXPECT_EQ(entry.local.month, 4) << format;
            EXPECT_EQ(entry.local.day, 28) << format;
        }
    }
}

TEST(WhatsAppChatText, decides_day_or_month_first_from_the_whole_file) {
    struct Case {
        const char* text;
        DateOrder order;
        int first_month;
    };
    const Case cases[] = {
        // Only the last line shows that the day comes first.
        {"01/02/21, 10:00 - A: x\n05/02/21, 10:00 - A: y\n13/02/21, 10:00 - A: z\n",
         DateOrder::day_month_year, 2},
        {"01/02/21, 10:00 - A: x\n02/13/21, 10:00 - A: y\n", DateOrder::month_day_year, 1},
        // Ambiguous everywhere: the order that keeps the dates rising.
        {"01/03/21, 10:00 - A: x\n02/01/21, 10:00 - A: y\n", DateOrder::month_day_year, 1},
        {"03/01/21, 10:00 - A: x\n01/02/21, 10:00 - A: y\n", DateOrder::day_month_year, 1},
        // Rising either way: day first.
        {"03/01/21, 10:00 - A: x\n04/01/21, 10:00 - A: y\n", DateOrder::day_month_year, 1},
    };
    for (const Case& c : cases) {
        auto parsed = parse_chat_text(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed->order, c.order) << c.text;
        EXPECT_EQ(parsed->entries.front().local.month, c.first_month) << c.text;
    }
}

TEST(WhatsAppChatText, continuation_and_system_lines) {
    const std::string text =
        "\xEF\xBB\xBF"
        "preamble without a header\r\n"
        "12/24/19, 11:23 - Messages and calls are end-to-end encrypted.\r\n"
        "12/24/19, 11:24 - John Doe: first line\r\n"
        "second line: with a colon\r\n"
        "\r\n"
        "12/24/19, 11:25 - John Doe:.\r\n"
        "12/24/19, 11:26 - +1 234 created group \"G\"\r\n"
        "12/24/19, 11:27 - Jane: a: b\r\n"
        "[12/24/19, 11:28:00] Trip: \xE2\x80\x8EMessages and calls are end-to-end encrypted.\r\n";
    auto parsed = parse_chat_text(text);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->entries.size(), 7u);
    // The line above the first header is kept, as nobody's words.
    EXPECT_EQ(parsed->leading_lines, 1u);
    EXPECT_EQ(parsed->entries.front().kind, ChatEntryKind::system);
    EXPECT_EQ(parsed->entries.front().text, "preamble without a header");
    EXPECT_FALSE(parsed->entries.front().dated);
    const std::vector<ChatEntry> e(parsed->entries.begin() + 1, parsed->entries.end());
    EXPECT_EQ(e[0].kind, ChatEntryKind::system);
    EXPECT_EQ(e[0].text, "Messages and calls are end-to-end encrypted.");
    EXPECT_EQ(e[1].kind, ChatEntryKind::message);
    EXPECT_EQ(e[1].sender, "John Doe");
    EXPECT_EQ(e[1].text, "first line\nsecond line: with a colon");
    // No space after the name, which John Doe writes elsewhere: his message.
    EXPECT_EQ(e[2].kind, ChatEntryKind::message);
    EXPECT_EQ(e[2].sender, "John Doe");
    EXPECT_EQ(e[2].text, ".");
    EXPECT_EQ(e[3].kind, ChatEntryKind::system);
    EXPECT_EQ(e[4].sender, "Jane");
    EXPECT_EQ(e[4].text, "a: b");
    EXPECT_EQ(e[5].kind, ChatEntryKind::system);
    EXPECT_EQ(e[5].sender, "");
    EXPECT_EQ(e[5].text, "Messages and calls are end-to-end encrypted.");
}

TEST(WhatsAppChatText, unknown_date_form_fails_clearly) {
    auto parsed = parse_chat_text("Anna at 28 April 2021 21:41: hello\nmore text\n");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, "whatsapp_android_export_missing");
    auto empty = parse_chat_text("");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->entries.empty());
}

}  // namespace
}  // namespace pv::engine::android
