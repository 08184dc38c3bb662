// render-consumer-pdf through the real engine on a stage made by the real
// stage writer, read back with poppler's pdfinfo and pdftotext.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "core/sha256.h"
#include "render/conversation_stage_fixture.h"
#include "render/hostile_pictures.h"
#include "render/pdf_words.h"
#include "support/engine_process.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_command;
using testing::run_engine;
using testing::Word;
using testing::words_of;

struct Rendered {
    nlohmann::json result;
    std::string text;  // pdftotext of the whole document
    int pages = 0;
};

Rendered render(const std::string& stage, const std::string& mode) {
    Rendered out;
    auto run = run_engine("render-consumer-pdf", {{"bundle_dir", stage}, {"order_mode", mode}});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(run.err.empty());
    if (run.exit_code != 0) return out;
    out.result = run.reply["result"];
    std::string info;
    std::string pdf = out.result["pdf_path"];
    // For looking at the pages: PV_KEEP_RENDERED_PDF=<folder> keeps a copy.
    if (const char* keep = std::getenv("PV_KEEP_RENDERED_PDF"))
        fs::copy_file(pdf, fs::path(keep) / (mode + ".pdf"), fs::copy_options::overwrite_existing);
    EXPECT_EQ(run_command("pdfinfo '" + pdf + "'", &info), 0);
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) out.pages = std::stoi(m[1]);
    EXPECT_EQ(run_command("pdftotext -enc UTF-8 '" + pdf + "' -", &out.text), 0);
    return out;
}

void expect_in_order(const std::string& text, const std::vector<std::string>& needles) {
    std::size_t at = 0;
    for (const auto& needle : needles) {
        std::size_t found = text.find(needle, at);
        ASSERT_NE(found, std::string::npos) << needle << " missing or out of order";
        at = found + needle.size();
    }
}

TEST(RenderConsumerPdf, renders_a_temporary_pdf_that_says_what_it_is) {
    auto fixture = testing::make_staged_conversation();
    Rendered r = render(fixture.stage->text(), "by_date");
    ASSERT_TRUE(r.result.is_object());

    // The reply and the temporary file's name, place and mode.
    EXPECT_EQ(r.result.size(), 6u);
    std::string id = r.result["document_id8"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}")));
    EXPECT_EQ(r.result["contact_name"], "Jane Doe");
    EXPECT_EQ(r.result["contact_phone_number"], "+15550100123");
    EXPECT_EQ(r.result["suggested_copy_name"], "Palvatrenook_Jane_Doe_0123_" + id + ".pdf");
    fs::path pdf = std::string(r.result["pdf_path"]);
    EXPECT_EQ(pdf.parent_path(), fs::canonical(fixture.stage->path().parent_path()));
    EXPECT_TRUE(std::regex_match(pdf.filename().string(),
                                 std::regex("palvatrenook-consumer-[A-Za-z0-9_-]+\\.pdf")));
    struct stat st {};
    ASSERT_EQ(::lstat(pdf.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size),
              r.result["pdf_size_bytes"].get<std::uint64_t>());

    std::string info;
    run_command("pdfinfo '" + pdf.string() + "'", &info);
    EXPECT_NE(info.find("Title:           Conversation with Jane Doe"), std::string::npos) << info;
    EXPECT_NE(info.find("document ID " + id), std::string::npos);

    // First page: contact, number, the UTC date range, counts, the id.
    expect_in_order(
        r.text, {"Conversation record", "Jane Doe", "+15550100123", "5 March 2024, 14:06:37 UTC",
                 "6 March 2024", "SMS/iMessage, WhatsApp", "Document ID", id});
    // Counts leave the group's system line out, on the first page and above
    // the group chat alike.
    expect_in_order(r.text,
                    {"14 (6 sent, 8 received)", "Group chat: Family", "WhatsApp \u00b7 2 messages",
                     "Group chat: Family", "WhatsApp \u00b7 2 messages"});
    // Every one-to-one message in time order across SMS, iMessage and
    // WhatsApp, then the group chat on its own.
    std::vector<std::string> order = fixture.direct_markers;
    order.push_back("Family");
    for (const auto& g : fixture.group_markers) order.push_back(g);
    expect_in_order(r.text, order);
    for (const char* needle :
         {"Attachment not available: IMG_0003.JPG",
          "Picture could not be drawn (the file is damaged", "attachments/0001_IMG_0001.jpg",
          "Loved by Jane Doe", "Earlier version: Fixd the typo", "This message was unsent.",
          "voice_note.m4a", "The end.", "Uncle Bob", "\u4f60\u597d", "\u65e5\u672c\u8a9e"})
        EXPECT_NE(r.text.find(needle), std::string::npos) << needle;

    // "Page N of M" and the document id on every page.
    ASSERT_GE(r.pages, 3);
    for (int page = 1; page <= r.pages; ++page) {
        std::string text;
        run_command("pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " +
                        std::to_string(page) + " '" + pdf.string() + "' -",
                    &text);
        EXPECT_NE(text.find("Page " + std::to_string(page) + " of " + std::to_string(r.pages)),
                  std::string::npos)
            << "page " << page;
        EXPECT_NE(text.find("Document ID " + id), std::string::npos) << "page " << page;
    }
    fs::remove(pdf);
}

TEST(RenderConsumerPdf, by_app_keeps_each_messaging_app_in_its_own_section) {
    auto fixture = testing::make_staged_conversation();
    Rendered r = render(fixture.stage->text(), "by_app");
    ASSERT_TRUE(r.result.is_object());
    // m03, m04, m08, m09 are the WhatsApp messages.
    expect_in_order(r.text,
                    {"Messages (SMS and iMessage) with Jane Doe", "m01", "m02", "m05", "m10",
                     "WhatsApp with Jane Doe", "m03", "m04", "m08", "m09", "Family", "g1"});
    fs::remove(std::string(r.result["pdf_path"]));
}

// The text of one page of a PDF.
std::string page_text(const std::string& pdf, int page) {
    std::string text;
    run_command("pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                    " '" + pdf + "' -",
                &text);
    return text;
}

TEST(RenderConsumerPdf, names_of_megabytes_are_cut_to_their_place_and_nothing_else_is_lost) {
    // A crafted source names the contact, a group and a member who writes in
    // it with 3 MiB each. Laid out whole (and again for every page's
    // header) such a name takes pango hours; the render finishes, each name
    // is cut to about a KiB, and to one line in the running head and in the
    // bubbles, with an ellipsis.
    auto repeated = [](const std::string& unit) {
        std::string name;
        while (name.size() + unit.size() <= 3 * 1024 * 1024) name += unit;
        return name;
    };
    struct Case {
        const char* what;
        std::string name;
    } cases[] = {
        {"one word without a break", "Jane" + repeated("abcdefghijklmnopqrstuvwxyz")},
        {"Arabic words", repeated("\u0645\u0631\u064a\u0645 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fixture = testing::make_staged_names(c.name);
        Rendered r = render(fixture.stage->text(), "by_date");
        ASSERT_TRUE(r.result.is_object());
        const std::string pdf = r.result["pdf_path"];
        // The reply stays far inside the host's limit of a reply line.
        EXPECT_LT(r.result.dump().size(), 8192u);
        const std::string contact = r.result["contact_name"];
        EXPECT_LE(contact.size(), 1024u + 3);
        EXPECT_EQ(contact.substr(0, 512), c.name.substr(0, 512));
        EXPECT_EQ(contact.substr(contact.size() - 3), "\u2026");
        // None of the names is drawn whole.
        EXPECT_LT(r.text.size(), 256u * 1024);

        // Every message is there, in order.
        std::vector<std::string> order = fixture.direct_markers;
        order.insert(order.end(), fixture.group_markers.begin(), fixture.group_markers.end());
        expect_in_order(r.text, order);
        // The member's cut name still has the time of the message after it.
        std::size_t g2 = r.text.find("g2 from the group");
        std::size_t g3 = r.text.find("g3 from the group");
        ASSERT_NE(g2, std::string::npos);
        ASSERT_NE(g3, std::string::npos);
        const std::string g3_head = r.text.substr(g2, g3 - g2);
        EXPECT_NE(g3_head.find("\u2026"), std::string::npos) << g3_head;
        EXPECT_NE(g3_head.find("14:05:37 UTC"), std::string::npos) << g3_head;

        // The running head of every page after the first is one line: the
        // chat's name cut short, then, in the one-to-one chat, her number.
        ASSERT_GE(r.pages, 3);
        int group_pages = 0;
        for (int page = 2; page <= r.pages; ++page) {
            std::istringstream lines(page_text(pdf, page));
            std::string line;
            while (std::getline(lines, line) &&
                   line.find("Conversation with") == std::string::npos &&
                   line.find("Group chat:") == std::string::npos) {
            }
            EXPECT_NE(line.find("\u2026"), std::string::npos) << "page " << page << ": " << line;
            const bool group = line.find("Group chat:") != std::string::npos;
            group_pages += group;
            EXPECT_EQ(line.find("15550100123") != std::string::npos, !group)
                << "page " << page << ": " << line;
            EXPECT_LT(line.size(), 600u) << "page " << page;
        }
        EXPECT_GE(group_pages, 1);
        fs::remove(pdf);
    }
}

TEST(RenderConsumerPdf, refuses_what_is_not_a_stage) {
    auto fixture = testing::make_staged_conversation();
    testing::TempFolder elsewhere;
    fs::path link =
        fixture.stage->path().parent_path() / ("palvatrenook-consumer-" + std::string(32, 'a'));
    fs::create_directory_symlink(fixture.stage->path(), link);
    testing::PrivateStage with_extra;
    { std::ofstream(with_extra.path() / "notes.txt") << "x"; }
    struct Case {
        std::string bundle_dir;
        std::string order_mode;
        std::string code;
    } cases[] = {
        {fixture.stage->text(), "by_day", "pdf_arrangement_invalid"},
        {fixture.stage->text(), "By_date", "pdf_arrangement_invalid"},
        {link.string(), "by_date", "consumer_private_stage_unsafe"},
        {elsewhere.path().string(), "by_date", "consumer_private_stage_unsafe"},
        {with_extra.text(), "by_date", "consumer_private_stage_unsafe"},
        {"relative/palvatrenook-consumer-" + std::string(32, 'b'), "by_date",
         "consumer_private_stage_unsafe"},
    };
    for (const auto& c : cases) {
        auto run = run_engine("render-consumer-pdf",
                              {{"bundle_dir", c.bundle_dir}, {"order_mode", c.order_mode}});
        EXPECT_EQ(run.reply["ok"], false) << c.bundle_dir;
        EXPECT_EQ(run.reply["error"]["code"], c.code) << c.bundle_dir << " " << c.order_mode;
        EXPECT_GE(run.exit_code, 2);
    }
    auto extra_key = run_engine(
        "render-consumer-pdf",
        {{"bundle_dir", fixture.stage->text()}, {"order_mode", "by_date"}, {"more", true}});
    EXPECT_EQ(extra_key.reply["error"]["code"], "python_request_invalid");
    fs::remove(link);
}

TEST(RenderConsumerPdf, a_changed_extract_is_refused) {
    auto fixture = testing::make_staged_conversation();
    {
        std::ofstream append(fixture.stage->path() / "extract.json", std::ios::app);
        append << " ";
    }
    auto run = run_engine("render-consumer-pdf",
                          {{"bundle_dir", fixture.stage->text()}, {"order_mode", "by_date"}});
    EXPECT_EQ(run.reply["error"]["code"], "staged_extract_mismatch");
}

// What an extract.json edited with its stage record updated may say.
TEST(RenderConsumerPdf, a_resealed_extract_names_nothing_outside_its_stage) {
    testing::TempFolder outside;
    const fs::path picture = outside.path() / "private.jpg";
    testing::write_camera_jpeg(picture, 64, 48);
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    struct Case {
        const char* what;
        std::function<std::string(std::string)> edit;
        std::string code;
    } cases[] = {
        {"an absolute stage name",
         [&](std::string text) {
             return std::regex_replace(text, std::regex("\"stage_name\":\"[0-9a-f]{64}\\.jpg\""),
                                       "\"stage_name\":\"" + picture.string() + "\"");
         },
         "invalid_extract_structure"},
        {"a stage name that climbs out",
         [&](std::string text) {
             return std::regex_replace(text, std::regex("\"stage_name\":\"([0-9a-f]{64}\\.jpg)\""),
                                       "\"stage_name\":\"../$1\"");
         },
         "invalid_extract_structure"},
        {"nesting far deeper than a stage holds",
         [&](std::string text) {
             return std::regex_replace(text, std::regex("\"selection\":"),
                                       "\"deep\":" + deep + ",\"selection\":");
         },
         "invalid_extract_structure"},
    };
    for (const auto& c : cases) {
        auto fixture = testing::make_staged_conversation();
        const fs::path extract = fixture.stage->path() / "extract.json";
        const fs::path record = fixture.stage->path() / "consumer_stage.json";
        const std::string edited = c.edit(read_file(extract));
        ASSERT_NE(edited, read_file(extract)) << c.what;
        std::ofstream(extract, std::ios::trunc) << edited;
        auto stage = nlohmann::ordered_json::parse(read_file(record));
        stage["extract_json_sha256"] = sha256_hex(edited);
        std::ofstream(record, std::ios::trunc) << stage.dump();

        auto run = run_engine("render-consumer-pdf",
                              {{"bundle_dir", fixture.stage->text()}, {"order_mode", "by_date"}});
        EXPECT_EQ(run.reply["error"]["code"], c.code) << c.what << ": " << run.out;
        EXPECT_EQ(run.exit_code, 2) << c.what;
    }
}

TEST(RenderConsumerPdf, a_direction_the_source_does_not_give_is_never_stated) {
    // A WhatsApp export read without the owner's name says who wrote each
    // message by name only: whether the owner sent it or received it is not
    // known. Such messages are counted, listed and drawn as "direction not
    // confirmed": in the middle, never on the received side, never counted
    // as received. The SMS beside them keep their sides.
    auto fixture = testing::make_staged_unconfirmed_export();
    for (const char* mode : {"by_date", "by_app"}) {
        SCOPED_TRACE(mode);
        Rendered r = render(fixture.stage->text(), mode);
        ASSERT_TRUE(r.result.is_object());
        const std::string pdf = r.result["pdf_path"];
        EXPECT_NE(r.text.find("10 (1 sent, 2 received, 7 direction not confirmed)"),
                  std::string::npos);
        // Contents and the conversation's own heading.
        const std::string per_conversation =
            std::string(mode) == "by_app" ? "WhatsApp \u00b7 7 messages (7 direction not confirmed)"
                                          : "10 messages (7 direction not confirmed)";
        // (pdftotext may wrap the contents line.)
        const std::string flat = std::regex_replace(r.text, std::regex("\\s+"), " ");
        std::size_t first = flat.find(per_conversation);
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(flat.find(per_conversation, first + 1), std::string::npos);

        // Each bubble's head says it, for the export's messages only.
        std::vector<Word> words = words_of(pdf);
        auto head_of = [&](const std::string& marker) {
            auto at = std::find_if(words.begin(), words.end(),
                                   [&](const Word& w) { return w.text == marker; });
            EXPECT_NE(at, words.end()) << marker;
            std::vector<Word> head;
            if (at == words.end()) return head;
            // The line above the marker's: the bubble's head.
            double y = -1;
            for (auto w = words.begin(); w != at; ++w)
                if (w->page == at->page && w->y_min < at->y_min - 1) y = std::max(y, w->y_min);
            for (auto w = words.begin(); w != at; ++w)
                if (w->page == at->page && std::abs(w->y_min - y) < 0.5) head.push_back(*w);
            return head;
        };
        auto text_of = [](const std::vector<Word>& line) {
            std::string text;
            for (const Word& w : line) text += w.text + " ";
            return text;
        };
        auto centre_of = [](const std::vector<Word>& line) {
            double left = 1e9, right = -1e9;
            for (const Word& w : line) {
                left = std::min(left, w.x_min);
                right = std::max(right, w.x_max);
            }
            return (left + right) / 2;
        };
        const double page_centre = 595.276 / 2;
        for (int i = 1; i <= 7; ++i) {
            std::vector<Word> head = head_of("u" + std::to_string(i));
            EXPECT_NE(text_of(head).find("direction not confirmed"), std::string::npos)
                << "u" << i << ": " << text_of(head);
            EXPECT_NEAR(centre_of(head), page_centre, 3) << "u" << i << ": " << text_of(head);
        }
        for (const char* known : {"s1", "s2", "s3"}) {
            std::vector<Word> head = head_of(known);
            EXPECT_EQ(text_of(head).find("direction not confirmed"), std::string::npos) << known;
            EXPECT_GT(std::abs(centre_of(head) - page_centre), 40) << known;
        }
        fs::remove(pdf);
    }
}

// The CJK faces a PDF embeds ("jp", "kr", "sc", "tc", "hk"), from pdffonts.
std::set<std::string> cjk_faces(const std::string& pdf) {
    std::string list;
    EXPECT_EQ(run_command("pdffonts '" + pdf + "'", &list), 0);
    std::set<std::string> faces;
    std::smatch m;
    for (std::string rest = list; std::regex_search(rest, m, std::regex("NotoSansCJK([a-z]+)-"));
         rest = m.suffix())
        faces.insert(m[1]);
    return faces;
}

TEST(RenderConsumerPdf, chinese_japanese_and_korean_are_each_drawn_in_their_own_face) {
    // Unicode gives the three one set of Han characters; each draws many
    // of them its own way, and a Japanese reader of Japanese drawn with the
    // Simplified Chinese face sees foreign shapes. Each conversation's text
    // is drawn with the Noto face of its language: kana tells Japanese,
    // hangul Korean, the forms only one of them writes Traditional or
    // Simplified Chinese; Han alone (a reply of two characters) takes its
    // conversation's.
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        std::set<std::string> faces;
    } cases[] = {
        {"Japanese",
         {"\u660e\u65e5\u306f\u6771\u4eac\u3067\u4f1a\u3044\u307e\u3057\u3087\u3046\u3002",
          "\u5b66\u6821"},
         {"jp"}},
        {"Korean", {"\ub0b4\uc77c \uc11c\uc6b8\uc5d0\uc11c \ub9cc\ub098\uc694."}, {"kr"}},
        {"Traditional Chinese",
         {"\u6211\u5011\u660e\u5929\u5728\u53f0\u5317\u898b\u9762\uff0c\u597d\u55ce\uff1f",
          "\u597d"},
         {"tc"}},
        {"Simplified Chinese",
         {"\u6211\u4eec\u660e\u5929\u5728\u5317\u4eac\u89c1\u9762\uff0c\u597d\u5417\uff1f"},
         {"sc"}},
        {"one of each in one conversation",
         {"\u660e\u65e5\u306f\u6771\u4eac\u3067\u4f1a\u3044\u307e\u3057\u3087\u3046\u3002",
          "\ub0b4\uc77c \uc11c\uc6b8\uc5d0\uc11c \ub9cc\ub098\uc694.",
          "\u6211\u5011\u660e\u5929\u5728\u53f0\u5317\u898b\u9762\uff0c\u597d\u55ce\uff1f",
          "\u6211\u4eec\u660e\u5929\u5728\u5317\u4eac\u89c1\u9762\uff0c\u597d\u5417\uff1f"},
         {"jp", "kr", "tc", "sc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fixture = testing::make_staged_texts(c.texts);
        Rendered r = render(fixture.stage->text(), "by_date");
        ASSERT_TRUE(r.result.is_object());
        const std::string pdf = r.result["pdf_path"];
        EXPECT_EQ(cjk_faces(pdf), c.faces);
        for (const std::string& text : c.texts)
            EXPECT_NE(r.text.find(text.substr(0, 9)), std::string::npos) << text;
        fs::remove(pdf);
    }
}

TEST(RenderConsumerPdf, any_character_is_drawn_or_shown_missing) {
    // No font here draws the ideographs of the extension planes; they are
    // drawn as missing, with the text around them. A noncharacter, which
    // cairo refuses to write, is shown as U+FFFD. Many messages are measured
    // on several threads at once.
    const std::string rare = "\U0002A6D6\U0002B734\U0002CEA1\U00030000";
    const std::string nonchars = "x\uFDD0y\uFDEF z\uFFFE\uFFFF \U0001FFFE\U0010FFFF";
    const std::string shown = "x\uFFFDy\uFFFD z\uFFFD\uFFFD \uFFFD\uFFFD";
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        std::vector<std::string> seen;
    } cases[] = {
        {"four rare ideographs alone", {rare}, {}},
        {"noncharacters", {"n1 " + nonchars}, {"n1 " + shown}},
        {"noncharacters beside rare ideographs", {nonchars + rare + " n2"}, {shown}},
        {"in a contact's every message", std::vector<std::string>(3000, rare + " q"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fixture = testing::make_staged_texts(c.texts);
        Rendered r = render(fixture.stage->text(), "by_date");
        ASSERT_TRUE(r.result.is_object());
        for (const std::string& text : c.seen)
            EXPECT_NE(r.text.find(text), std::string::npos) << text;
        fs::remove(std::string(r.result["pdf_path"]));
    }
}

TEST(RenderConsumerPdf, an_engine_that_crashes_while_it_renders_leaves_no_pdf) {
    auto fixture = testing::make_staged_conversation();
    const fs::path temp = fs::canonical(fixture.stage->path().parent_path());
    auto pdfs_of = [&](pid_t pid) {
        std::vector<fs::path> found;
        const std::string prefix = "palvatrenook-consumer-pdf-" + std::to_string(pid) + "-";
        for (const auto& entry : fs::directory_iterator(temp))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                found.push_back(entry.path());
        return found;
    };
    pid_t engine = 0;
    auto run = testing::run_engine_held_at(
        "render-consumer-pdf", {{"bundle_dir", fixture.stage->text()}, {"order_mode", "by_date"}},
        "render_pdf_begun", [&] {
            // The held engine's PDF is there, named by its pid: of the
            // engines other tests may be running, the one this test started.
            const std::regex name("palvatrenook-consumer-pdf-(\\d+)-[0-9a-f]{32}\\.pdf");
            std::smatch m;
            for (const auto& entry : fs::directory_iterator(temp)) {
                const std::string file = entry.path().filename().string();
                if (!std::regex_match(file, m, name)) continue;
                const pid_t pid = std::stoi(m[1]);
                std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
                std::istringstream rest(stat.substr(stat.rfind(')') + 1));
                std::string state;
                pid_t parent = 0;
                rest >> state >> parent;
                if (parent == ::getpid()) engine = pid;
            }
            ASSERT_GT(engine, 0);
            ::kill(engine, SIGSEGV);
        });
    ASSERT_GT(engine, 0);
    EXPECT_EQ(run.reply["error"]["code"], "engine_crashed") << run.out;
    EXPECT_TRUE(pdfs_of(engine).empty());
}

struct EmbeddedImage {
    int width = 0;
    int height = 0;
    std::string encoding;  // "jpeg", "image", ...
};

// The pictures the PDF holds, as poppler's pdfimages lists them.
std::vector<EmbeddedImage> embedded_images(const std::string& pdf) {
    std::string list;
    EXPECT_EQ(run_command("pdfimages -list '" + pdf + "'", &list), 0);
    std::vector<EmbeddedImage> images;
    std::istringstream lines(list);
    std::string line;
    std::smatch m;
    const std::regex row(
        "^\\s*\\d+\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)\\s+\\S+\\s+\\d+\\s+\\d+\\s+(\\S+)");
    while (std::getline(lines, line))
        if (std::regex_search(line, m, row))
            images.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3]});
    return images;
}

TEST(RenderConsumerPdf, pictures_are_embedded_at_the_size_they_are_drawn) {
    // 12-megapixel phone photos, one upright and one stored on its side with
    // an EXIF orientation, and large pictures of the other kinds (a 16-bit
    // PNG, interlaced ones read whole and, eight times the drawn size, from
    // their first pass, a GIF, a HEIC without a stored preview). Drawn
    // at most 200 points on their longer side, each is embedded at 2.5
    // pixels a point: 500 x 375 pixels, in stored orientation; photos as
    // JPEG, PNG and GIF losslessly.
    testing::TempFolder pictures;
    const fs::path dir = pictures.path();
    testing::write_camera_jpeg(dir / "IMG_1001.JPG", 4000, 3000);
    testing::write_camera_jpeg(dir / "IMG_1002.JPG", 4000, 3000, {6});
    ASSERT_EQ(run_command("cd '" + dir.string() +
                          "' && (convert -size 2400x1800 gradient:steelblue-orange big.png &"
                          " convert -size 2400x1800 gradient:navy-white -interlace PNG"
                          " interlaced.png & convert -size 4800x3600 gradient:navy-white -interlace"
                          " PNG interlaced_large.png & convert -size 2000x1500 gradient:gold-navy"
                          " big.gif &"
                          " convert -size 2400x1800 gradient:seagreen-white IMG_1003.HEIC &"
                          " wait) && test -s big.png && test -s interlaced.png && test -s big.gif"
                          " && test -s IMG_1003.HEIC && test -s interlaced_large.png"),
              0);
    struct Case {
        const char* name;
        const char* encoding;
    } cases[] = {
        {"IMG_1001.JPG", "jpeg"},    {"IMG_1002.JPG", "jpeg"},          {"big.png", "image"},
        {"interlaced.png", "image"}, {"interlaced_large.png", "image"}, {"big.gif", "image"},
        {"IMG_1003.HEIC", "jpeg"}};
    std::vector<fs::path> files;
    std::uintmax_t picture_bytes = 0;
    for (const Case& c : cases) {
        files.push_back(dir / c.name);
        picture_bytes += fs::file_size(files.back());
    }
    ASSERT_GT(fs::file_size(dir / "IMG_1001.JPG"), 2'000'000u);
    auto fixture = testing::make_staged_pictures(files);

    Rendered r = render(fixture.stage->text(), "by_date");
    ASSERT_TRUE(r.result.is_object());
    const std::string pdf = r.result["pdf_path"];
    expect_in_order(r.text, {"p1 a photo", "attachments/0001_IMG_1001.jpg", "p2 a photo",
                             "attachments/0002_IMG_1002.jpg", "p7 a photo"});
    std::vector<EmbeddedImage> images = embedded_images(pdf);
    ASSERT_EQ(images.size(), std::size(cases));
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].width, 500) << cases[i].name;
        EXPECT_EQ(images[i].height, 375) << cases[i].name;
        EXPECT_EQ(images[i].encoding, cases[i].encoding) << cases[i].name;
    }
    // The originals are in the attachments folder; the PDF holds thumbnails.
    EXPECT_LT(fs::file_size(pdf), picture_bytes / 10);
    fs::remove(pdf);
}

TEST(RenderConsumerPdf, pictures_that_declare_more_than_they_hold_cost_nothing_to_refuse) {
    // Tiny files whose headers declare pictures of up to 65500 x 65500
    // pixels. The render answers, each is drawn as a picture that could
    // not be drawn (the file stays in the attachments folder, named in the
    // caption), and the engine's memory stays at what a small render takes:
    // a progressive JPEG's coefficients alone would be gigabytes (2.6 GB
    // for 30000 x 30000), whatever scale it is decoded at.
    testing::TempFolder pictures;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"progressive_30000.jpg", testing::jpeg_declaring(30000, 30000, true)},
        {"progressive_65500.jpg", testing::jpeg_declaring(65500, 65500, true)},
        {"baseline_65500.jpg", testing::jpeg_declaring(65500, 65500, false)},
        {"interlaced_16000.png", testing::png_declaring(16000, 16000, true)},
        {"rows_2g.png", testing::png_declaring(1, 0x7FFFFFFF, false)},
        {"canvas_65535.gif", testing::gif_declaring(65535, 65535)},
        {"declared_16000.heic", testing::heic_declaring(16000, 16000)},
    };
    ASSERT_LT(cases[0].bytes.size(), 1000u);
    ASSERT_FALSE(cases[6].bytes.empty());
    std::vector<fs::path> files;
    for (const Case& c : cases) {
        files.push_back(pictures.path() / c.name);
        testing::write_bytes(files.back(), c.bytes);
    }
    auto fixture = testing::make_staged_pictures(files);
    auto run = run_engine("render-consumer-pdf",
                          {{"bundle_dir", fixture.stage->text()}, {"order_mode", "by_date"}});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const std::string pdf = run.reply["result"]["pdf_path"];
    std::string text;
    ASSERT_EQ(run_command("pdftotext -enc UTF-8 '" + pdf + "' -", &text), 0);
    const std::string flat = std::regex_replace(text, std::regex("\\s+"), " ");
    std::vector<std::string> order;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        order.push_back("p" + std::to_string(i + 1) + " a photo");
        order.push_back("Picture could not be drawn");
        order.push_back("attachments/000" + std::to_string(i + 1) + "_");
    }
    expect_in_order(flat, order);
    EXPECT_TRUE(embedded_images(pdf).empty());
    // A render of a few messages takes some tens of MB; the declared
    // pictures would take gigabytes.
    EXPECT_LT(run.max_rss_kb, 256 * 1024) << "peak " << run.max_rss_kb / 1024 << " MB";
    fs::remove(pdf);
}

TEST(RenderConsumerPdf, pictures_as_large_as_the_largest_cameras_make_are_drawn) {
    // A 108-megapixel photo stored progressive (all its coefficients held
    // while it is decoded: about 330 MB) and a PNG of the same size, decoded
    // row by row: neither is refused.
    testing::TempFolder pictures;
    const fs::path jpeg = pictures.path() / "IMG_108MP.JPG";
    const fs::path png = pictures.path() / "panorama.png";
    testing::write_camera_jpeg(jpeg, 12000, 9000, {1, true, false});
    testing::write_large_png(png, 12000, 9000);
    auto fixture = testing::make_staged_pictures({jpeg, png});
    Rendered r = render(fixture.stage->text(), "by_date");
    ASSERT_TRUE(r.result.is_object());
    const std::string pdf = r.result["pdf_path"];
    EXPECT_EQ(r.text.find("could not be drawn"), std::string::npos);
    std::vector<EmbeddedImage> images = embedded_images(pdf);
    ASSERT_EQ(images.size(), 2u);
    for (const EmbeddedImage& image : images) {
        EXPECT_EQ(image.width, 500);
        EXPECT_EQ(image.height, 375);
    }
    fs::remove(pdf);
}

}  // namespace
}  // namespace pv::engine
