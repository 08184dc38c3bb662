// The pieces of the PDF that need no stage: names, pictures that do not
// decode, and text that does not fit on one page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <regex>

#include "render/conversation_pdf.h"
#include "render/conversation_stage_fixture.h"
#include "render/image_thumbnail.h"
#include "render/render_consumer_pdf.h"
#include "stage/attachment_export_names.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;

// A document of one received WhatsApp message, written to pdf.
pv::Result<render::PdfStats, std::string> write_one_message(const std::string& text,
                                                            const fs::path& pdf) {
    render::ConversationDocument doc;
    doc.summary.document_id8 = "00c0ffee";
    doc.summary.contact_name = "Long Writer";
    render::RenderSection section;
    section.title = "Conversation with Long Writer";
    render::RenderMessage m;
    m.time_ms = 1709647357000;
    m.sender_label = "Long Writer";
    m.service_label = "WhatsApp";
    m.text = text;
    section.messages.push_back(m);
    doc.sections.push_back(section);
    int fd = ::open(pdf.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    auto written = render::write_conversation_pdf(doc, fd);
    ::close(fd);
    return written;
}

TEST(SuggestedCopyName, always_passes_the_export_name_grammar) {
    struct Case {
        std::string name, number, expected;
    } cases[] = {
        {"Jane Doe", "+15550100123", "Palvatrenook_Jane_Doe_0123_0a1b2c3d.pdf"},
        {"José María", "+34 600 123 456", "Palvatrenook_Jos_Mar_a_3456_0a1b2c3d.pdf"},
        {"\u0645\u0631\u062d\u0628\u0627", "+971501234567",
         "Palvatrenook_contact_unknown_4567_0a1b2c3d.pdf"},
        // Short codes and numbers without digits have no last four digits.
        {"Bank", "112", "Palvatrenook_Bank_unknown_0a1b2c3d.pdf"},
        {"", "", "Palvatrenook_contact_unknown_unknown_0a1b2c3d.pdf"},
        {std::string(85, 'a'), "5551234",
         "Palvatrenook_" + std::string(80, 'a') + "_1234_0a1b2c3d.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggested_copy_name(c.name, c.number, "0a1b2c3d"), c.expected) << c.name;
}

TEST(SuggestedCopyName, carries_the_phone_ending_of_the_delivered_names) {
    std::ifstream in(PV_PHONE_ENDINGS_JSON);
    const auto table = nlohmann::json::parse(in);
    ASSERT_FALSE(table.at("cases").empty());
    for (const auto& c : table.at("cases")) {
        const std::string number = c.at("contact_phone_number");
        // Where the host refuses the ending, the copy name still has to be a
        // name: the PDF is already rendered.
        const std::string ending = c.at("ending").is_null() ? "unknown" : c.at("ending");
        EXPECT_EQ(suggested_copy_name("Jane Doe", number, "0a1b2c3d"),
                  "Palvatrenook_Jane_Doe_" + ending + "_0a1b2c3d.pdf")
            << number;
    }
}

TEST(AttachmentExportNames, are_unique_readable_and_safe) {
    std::string hash(64, 'a');
    std::vector<ExportableAttachment> list = {
        {"IMG_0001.HEIC", hash + ".heic", false},
        {"IMG_0001.HEIC", hash + ".heic", false},
        {"../../etc/passwd", hash + ".bin", false},
        {"voice note (1).m4a", hash + ".m4a", false},
        {"missing.jpg", "", true},
        {"\u0641\u064a\u062f\u064a\u0648.mp4", hash + ".mp4", false},
        {".hidden", hash + ".txt", false},
    };
    auto names = attachment_export_names(list);
    std::vector<std::string> expected = {
        "0001_IMG_0001.heic",  "0002_IMG_0001.heic", "0003_passwd.bin", "0004_voice_note_1.m4a", "",
        "0005_attachment.mp4", "0006_hidden.txt"};
    EXPECT_EQ(names, expected);
}

TEST(ImageThumbnail, damaged_or_foreign_files_are_refused_not_drawn) {
    testing::TempFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.jpg", ""},
        {"header_only.jpg", std::string("\xFF\xD8\xFF\xE0", 4)},
        {"garbage.png", "\x89PNG\r\n\x1a\n" + std::string(100, 'x')},
        {"garbage.gif", "GIF89a" + std::string(40, '\x7f')},
        {"garbage.heic", std::string("\0\0\0\x18"
                                     "ftypheic",
                                     12) +
                             std::string(64, 'z')},
        {"text.jpg", "hello"},
    };
    for (const auto& c : cases) {
        fs::path path = folder.path() / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_FALSE(render::load_thumbnail(path.string(), 160, 120).ok()) << c.name;
    }
}

TEST(ConversationPdf, pages_counted_from_bubbles_measured_ahead_are_the_pages_drawn) {
    // Enough messages for the measuring threads, in every script the fonts
    // hold, emoji, long and short: the pages are counted from measures made
    // by other painters than the one that draws. A measure that differed
    // would change the page count (the render then fails) or put a section
    // elsewhere than its contents line says.
    const std::vector<std::string> texts = {
        "See you at 7?",
        "\u0645\u0631\u062d\u0628\u0627\u060c \u0647\u0644 \u0648\u0635\u0644\u062a "
        "\u0625\u0644\u0649 \u0627\u0644\u0628\u064a\u062a\u061f",
        "\u660e\u5929\u4e0b\u5348\u4e09\u70b9\u5728\u5496\u5561\u9986\u89c1\u9762\u5427",
        "Happy birthday!!! \U0001F382\U0001F389 \U0001F468\u200D\U0001F469\u200D\U0001F467",
        "\u0928\u092e\u0938\u094d\u0924\u0947 \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 "
        "\u05e9\u05dc\u05d5\u05dd",
        std::string(1500, 'x') + " and a word after it",
    };
    render::ConversationDocument doc;
    doc.summary.document_id8 = "00c0ffee";
    doc.summary.contact_name = "Jane Doe";
    std::int64_t t = 1709647357000;
    for (int s = 0; s < 3; ++s) {
        render::RenderSection section;
        section.title =
            s == 0 ? "Conversation with Jane Doe" : "Group chat: Club " + std::to_string(s);
        section.is_group = s > 0;
        for (int i = 0; i < 500; ++i) {
            render::RenderMessage m;
            m.time_ms = t += 47'000;
            m.from_me = i % 3 == 0;
            m.sender_label = i % 2 ? "Jane Doe" : "\u0645\u0631\u064a\u0645";
            m.service_label = "WhatsApp";
            m.text =
                std::to_string(i) + " " + texts[static_cast<std::size_t>(i * 7 + s) % texts.size()];
            m.edited = i % 11 == 0;
            if (i % 13 == 0) m.reactions.push_back("Loved by Jane Doe");
            section.messages.push_back(std::move(m));
        }
        doc.sections.push_back(std::move(section));
    }
    testing::TempFolder folder;
    fs::path pdf = folder.path() / "many.pdf";
    int fd = ::open(pdf.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    auto written = render::write_conversation_pdf(doc, fd);
    ::close(fd);
    ASSERT_TRUE(written.ok());
    const int pages = written->page_count;
    ASSERT_GT(pages, 20);
    auto page_text = [&](int page) {
        std::string text;
        testing::run_command("pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " +
                                 std::to_string(page) + " '" + pdf.string() + "' -",
                             &text);
        return text;
    };
    EXPECT_NE(
        page_text(pages).find("Page " + std::to_string(pages) + " of " + std::to_string(pages)),
        std::string::npos);
    // Each section starts on the page its contents line names.
    const std::string first = page_text(1);
    for (const auto& section : doc.sections) {
        std::size_t at = first.find(section.title);
        ASSERT_NE(at, std::string::npos) << section.title;
        std::smatch number;
        const std::string rest = first.substr(at);
        ASSERT_TRUE(std::regex_search(rest, number, std::regex("page (\\d+)"))) << section.title;
        const int page = std::stoi(number[1]);
        EXPECT_NE(page_text(page).find(section.title), std::string::npos)
            << section.title << " on page " << page;
        // (A page's running head names its own chat: the page before a
        // group's first shows another.)
        if (section.is_group && page > 2) {
            EXPECT_EQ(page_text(page - 1).find(section.title), std::string::npos)
                << section.title << " before page " << page;
        }
    }
}

TEST(ConversationPdf, a_message_longer_than_a_page_runs_on_and_nothing_is_lost) {
    std::string long_text;
    for (int i = 0; i < 1500; ++i) long_text += "word" + std::to_string(i) + " ";
    testing::TempFolder folder;
    fs::path pdf = folder.path() / "long.pdf";
    auto written = write_one_message(long_text, pdf);
    ASSERT_TRUE(written.ok());
    EXPECT_GE(written->page_count, 3);
    std::string text;
    testing::run_command("pdftotext '" + pdf.string() + "' -", &text);
    std::size_t at = 0;
    for (int i = 0; i < 1500; i += 97) {
        // The word, whole (pdftotext may end a line after it).
        std::string word = "word" + std::to_string(i);
        std::size_t found = text.find(word, at);
        while (found != std::string::npos &&
               std::isdigit(static_cast<unsigned char>(text[found + word.size()])))
            found = text.find(word, found + 1);
        ASSERT_NE(found, std::string::npos) << i;
        at = found;
    }
    EXPECT_NE(text.find("continued from the previous page"), std::string::npos);
}

TEST(ConversationPdf, a_word_of_256_KiB_is_laid_out_in_pieces_and_read_back_whole) {
    // One WhatsApp message with no break opportunity at all: laid out whole,
    // pango's line breaking takes minutes on it.
    const std::string unit = "abcdefghijklmnopqrstuvwxyz\u00e9\u00e8\u00e0\u00fc0123456789";
    std::string word;
    while (word.size() + unit.size() <= 256 * 1024) word += unit;
    testing::TempFolder folder;
    fs::path pdf = folder.path() / "word.pdf";
    auto written = write_one_message(word, pdf);
    ASSERT_TRUE(written.ok());
    EXPECT_GE(written->page_count, 50);
    // pango is never handed more than a few KiB at once, and the message,
    // drawn page by page, is never walked again from its first line.
    EXPECT_LE(written->text_work.longest_layout_bytes, 4096u);
    EXPECT_GT(written->text_work.lines_drawn, 3000u);
    EXPECT_EQ(written->text_work.lines_walked_past, 0u);

    // Its lines, read back and joined, are the word: nothing added, lost or
    // moved (page headings and footers fall between them).
    std::string text;
    ASSERT_EQ(testing::run_command("pdftotext -enc UTF-8 '" + pdf.string() + "' -", &text), 0);
    std::string joined;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.size() > 20 && line.find(' ') == std::string::npos) joined += line;
        at = end + 1;
    }
    EXPECT_EQ(joined.size(), word.size());
    EXPECT_TRUE(joined == word);
}

}  // namespace
}  // namespace pv::engine
