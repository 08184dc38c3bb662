// create-consumer-share-zip through the real engine: the ZIP holds exactly
// the delivered files, and any change to the export folder refuses it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "delivery/delivery_fixture.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using testing::kPdfName;
using testing::kStem;
using testing::run_command;
using testing::run_engine;

struct Delivered {
    testing::StagedConversation fixture;
    std::unique_ptr<testing::TempFolder> out;
    fs::path folder;
};

Delivered deliver() {
    Delivered d{testing::make_staged_conversation(), std::make_unique<testing::TempFolder>(), {}};
    std::string pdf = testing::render_pdf(d.fixture);
    auto run = run_engine("deliver-consumer-export",
                          testing::delivery_request(d.fixture, pdf, d.out->path(), kPdfName));
    EXPECT_EQ(run.exit_code, 0) << run.out;
    fs::remove(pdf);
    d.folder = d.out->path() / kStem;
    return d;
}

testing::EngineRun share_zip(const Delivered& d) {
    return run_engine("create-consumer-share-zip", {{"bundle_dir", d.fixture.stage->text()},
                                                    {"export_folder", d.folder.string()}});
}

TEST(CreateConsumerShareZip, holds_exactly_the_delivered_files_in_a_fixed_order) {
    Delivered d = deliver();
    auto run = share_zip(d);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    fs::path zip = d.out->path() / (std::string(kStem) + ".zip");
    EXPECT_EQ(run.reply["result"], nlohmann::json({{"zip_path", zip.string()}}));
    EXPECT_EQ(run_command("unzip -tq '" + zip.string() + "'"), 0);
    std::string listing;
    run_command("unzip -Z1 '" + zip.string() + "'", &listing);
    std::string s = std::string(kStem) + "/";
    EXPECT_EQ(listing,
              s + "\n" + s + kPdfName + "\n" + s + "attachments/\n" + s +
                  "attachments/0001_IMG_0001.jpg\n" + s + "attachments/0002_IMG_0002.heic\n" + s +
                  "attachments/0003_broken.jpg\n" + s + "attachments/0004_drawing.png\n" + s +
                  "attachments/0005_wave.gif\n" + s + "attachments/0006_voice_note.m4a\n");
    // Unpacked, it is the delivered folder byte for byte.
    testing::TempFolder unpacked;
    ASSERT_EQ(run_command("unzip -q '" + zip.string() + "' -d '" + unpacked.path().string() + "'"),
              0);
    EXPECT_EQ(run_command("diff -r '" + d.folder.string() + "' '" +
                          (unpacked.path() / kStem).string() + "'"),
              0);
    // A second ZIP is never written over the first.
    auto again = share_zip(d);
    EXPECT_EQ(again.reply["error"]["code"], "consumer_output_already_exists");
}

TEST(CreateConsumerShareZip, a_file_size_limit_fails_the_write_and_the_engine_answers) {
    auto d = deliver();
    testing::EngineRun run;
    {
        testing::FileSizeLimit limit(1024);
        run = share_zip(d);
    }
    EXPECT_EQ(run.exit_code, 4) << run.out;
    EXPECT_EQ(run.reply["error"]["code"], "consumer_share_zip_failed") << run.out;
    EXPECT_EQ(testing::tree(d.out->path()).count(std::string(kStem) + ".zip"), 0u);
    EXPECT_EQ(testing::tree(d.out->path()).size(), 9u);  // the delivered folder alone
}

TEST(CreateConsumerShareZip, a_moved_or_changed_export_is_refused) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> change;
        std::string code;
    } cases[] = {
        {"attachment edited",
         [](const fs::path& f) {
             std::ofstream(f / "attachments/0005_wave.gif", std::ios::app) << "x";
         },
         "attachment_size_mismatch"},
        {"attachment replaced by one of the same size",
         [](const fs::path& f) {
             auto p = f / "attachments/0006_voice_note.m4a";
             std::string bytes = testing::read_file(p);
             bytes[10] ^= 1;
             std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
         },
         "attachment_hash_mismatch"},
        {"attachment removed",
         [](const fs::path& f) { fs::remove(f / "attachments/0001_IMG_0001.jpg"); },
         "attachment_source_missing_or_unsafe"},
        {"attachment added",
         [](const fs::path& f) { std::ofstream(f / "attachments/extra.txt") << "x"; },
         "unexpected_consumer_attachment"},
        {"file added beside the PDF",
         [](const fs::path& f) { std::ofstream(f / "notes.txt") << "x"; },
         "unexpected_consumer_export_file"},
        {"PDF edited", [](const fs::path& f) { std::ofstream(f / kPdfName, std::ios::app) << "%"; },
         "consumer_pdf_invalid"},
        {"PDF removed", [](const fs::path& f) { fs::remove(f / kPdfName); },
         "consumer_pdf_missing_or_unsafe"},
        {"PDF replaced by a link",
         [](const fs::path& f) {
             fs::rename(f / kPdfName, f.parent_path() / "moved.pdf");
             fs::create_symlink(f.parent_path() / "moved.pdf", f / kPdfName);
         },
         "consumer_pdf_missing_or_unsafe"},
        {"folder renamed",
         [](const fs::path& f) { fs::rename(f, f.parent_path() / (std::string(kStem) + "_x")); },
         "consumer_export_folder_invalid"},
    };
    // One delivery; each case changes a fresh copy of the delivered folder.
    Delivered d = deliver();
    testing::TempFolder pristine;
    fs::copy(d.folder, pristine.path() / kStem, fs::copy_options::recursive);
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(d.out->path()))
            fs::remove_all(entry.path());
        fs::copy(pristine.path() / kStem, d.folder, fs::copy_options::recursive);
        ASSERT_TRUE(fs::exists(d.folder / kPdfName));
        c.change(d.folder);
        auto run = share_zip(d);
        EXPECT_EQ(run.reply["error"]["code"], c.code) << c.what;
        EXPECT_FALSE(fs::exists(d.out->path() / (std::string(kStem) + ".zip"))) << c.what;
        for (const auto& entry : fs::directory_iterator(d.out->path()))
            EXPECT_EQ(entry.path().filename().string().find(".zip"), std::string::npos) << c.what;
    }
    // The untouched copy still packs: the refusals came from the changes.
    for (const auto& entry : fs::directory_iterator(d.out->path())) fs::remove_all(entry.path());
    fs::copy(pristine.path() / kStem, d.folder, fs::copy_options::recursive);
    EXPECT_EQ(share_zip(d).exit_code, 0);
}

}  // namespace
}  // namespace pv::engine
