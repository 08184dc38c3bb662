// render-consumer-pdf through the real engine on a stage made by the real
// stage writer, read back with poppler's pdfinfo and pdftotext.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "render/conversation_stage_fixture.h"
#include "support/engine_process.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_command;
using testing::run_engine;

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
         {"Attachment not available: IMG_0003.JPG", "Picture could not be shown",
          "attachments/0001_IMG_0001.jpg", "Loved by Jane Doe", "Earlier version: Fixd the typo",
          "This message was unsent.", "voice_note.m4a", "The end.", "Uncle Bob", "\u4f60\u597d",
          "\u65e5\u672c\u8a9e"})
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
    // PNG, an interlaced one, a GIF, a HEIC without a stored preview). Drawn
    // at most 200 points on their longer side, each is embedded at 2.5
    // pixels a point: 500 x 375 pixels, in stored orientation; photos as
    // JPEG, PNG and GIF losslessly.
    testing::TempFolder pictures;
    const fs::path dir = pictures.path();
    testing::write_camera_jpeg(dir / "IMG_1001.JPG", 4000, 3000);
    testing::write_camera_jpeg(dir / "IMG_1002.JPG", 4000, 3000, 6);
    ASSERT_EQ(run_command("cd '" + dir.string() +
                          "' && (convert -size 2400x1800 gradient:steelblue-orange big.png &"
                          " convert -size 2400x1800 gradient:navy-white -interlace PNG"
                          " interlaced.png & convert -size 2000x1500 gradient:gold-navy big.gif &"
                          " convert -size 2400x1800 gradient:seagreen-white IMG_1003.HEIC &"
                          " wait) && test -s big.png && test -s interlaced.png && test -s big.gif"
                          " && test -s IMG_1003.HEIC"),
              0);
    struct Case {
        const char* name;
        const char* encoding;
    } cases[] = {{"IMG_1001.JPG", "jpeg"},    {"IMG_1002.JPG", "jpeg"}, {"big.png", "image"},
                 {"interlaced.png", "image"}, {"big.gif", "image"},     {"IMG_1003.HEIC", "jpeg"}};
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
                             "attachments/0002_IMG_1002.jpg", "p6 a photo"});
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

}  // namespace
}  // namespace pv::engine
