// deliver-consumer-export through the real engine: the export folder appears
// complete or not at all, never over an existing one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "delivery/delivery_fixture.h"

extern char** environ;

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using testing::delivery_request;
using testing::kPdfName;
using testing::kStem;
using testing::read_file;
using testing::run_engine;
using testing::tree;

TEST(DeliverConsumerExport, writes_the_pdf_and_every_attachment_and_compacts_the_stage) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    ASSERT_FALSE(pdf.empty());
    testing::TempFolder out;
    auto run =
        run_engine("deliver-consumer-export", delivery_request(fixture, pdf, out.path(), kPdfName));
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const auto& r = run.reply["result"];
    fs::path folder = out.path() / kStem;
    EXPECT_EQ(r["export_folder"], folder.string());
    EXPECT_EQ(r["pdf_path"], (folder / kPdfName).string());
    EXPECT_EQ(r["attachments_folder"], (folder / "attachments").string());
    EXPECT_TRUE(r["zip_path"].is_null());
    EXPECT_EQ(r["attachment_count"], fixture.attachment_sources.size());
    EXPECT_EQ(r["private_stage_compacted"], true);

    // Only the finished folder: no hidden work left beside it.
    EXPECT_EQ(tree(out.path()),
              (std::set<std::string>{std::string(kStem) + "/", std::string(kStem) + "/" + kPdfName,
                                     std::string(kStem) + "/attachments/",
                                     std::string(kStem) + "/attachments/0001_IMG_0001.jpg",
                                     std::string(kStem) + "/attachments/0002_IMG_0002.heic",
                                     std::string(kStem) + "/attachments/0003_broken.jpg",
                                     std::string(kStem) + "/attachments/0004_drawing.png",
                                     std::string(kStem) + "/attachments/0005_wave.gif",
                                     std::string(kStem) + "/attachments/0006_voice_note.m4a"}));
    EXPECT_EQ(read_file(folder / kPdfName), read_file(pdf));
    std::vector<std::string> names = {"0001_IMG_0001.jpg", "0002_IMG_0002.heic",
                                      "0003_broken.jpg",   "0004_drawing.png",
                                      "0005_wave.gif",     "0006_voice_note.m4a"};
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(read_file(folder / "attachments" / names[i]),
                  read_file(fixture.attachment_sources[i]))
            << names[i];

    // The stage keeps its record and the receipts; the messages are gone.
    EXPECT_EQ(tree(fixture.stage->path()),
              (std::set<std::string>{"consumer_stage.json", "consumer_receipts.json"}));
    auto receipts =
        nlohmann::json::parse(read_file(fixture.stage->path() / "consumer_receipts.json"));
    EXPECT_EQ(receipts["exports"].size(), 1u);
    EXPECT_EQ(receipts["exports"][0]["export_folder"], fs::canonical(folder).string());
    fs::remove(pdf);
}

TEST(DeliverConsumerExport, an_existing_export_folder_is_never_touched) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    testing::TempFolder out;
    fs::create_directory(out.path() / kStem);
    std::ofstream(out.path() / kStem / "mine.txt") << "the user's own file";
    auto before_out = tree(out.path());
    auto before_stage = tree(fixture.stage->path());
    auto run =
        run_engine("deliver-consumer-export", delivery_request(fixture, pdf, out.path(), kPdfName));
    EXPECT_EQ(run.reply["error"]["code"], "consumer_output_already_exists");
    EXPECT_EQ(tree(out.path()), before_out);
    EXPECT_EQ(read_file(out.path() / kStem / "mine.txt"), "the user's own file");
    EXPECT_EQ(tree(fixture.stage->path()), before_stage);

    // The same for the ZIP name when a ZIP is asked for.
    testing::TempFolder out2;
    std::ofstream(out2.path() / (std::string(kStem) + ".zip")) << "zip";
    auto run2 = run_engine("deliver-consumer-export",
                           delivery_request(fixture, pdf, out2.path(), kPdfName, true));
    EXPECT_EQ(run2.reply["error"]["code"], "consumer_output_already_exists");
    EXPECT_EQ(tree(out2.path()), (std::set<std::string>{std::string(kStem) + ".zip"}));
    fs::remove(pdf);
}

TEST(DeliverConsumerExport, make_zip_packs_the_delivered_folder_beside_it) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    testing::TempFolder out;
    auto run = run_engine("deliver-consumer-export",
                          delivery_request(fixture, pdf, out.path(), kPdfName, true));
    ASSERT_EQ(run.exit_code, 0) << run.out;
    fs::path zip = out.path() / (std::string(kStem) + ".zip");
    EXPECT_EQ(run.reply["result"]["zip_path"], zip.string());
    EXPECT_EQ(testing::run_command("unzip -tq '" + zip.string() + "'"), 0);
    EXPECT_EQ(tree(out.path()).size(), 10u);  // the folder's 9 entries and the ZIP
    fs::remove(pdf);
}

TEST(DeliverConsumerExport, refuses_bad_input_and_leaves_nothing) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    testing::TempFolder out;
    fs::create_directory(out.path() / "real");
    fs::create_directory_symlink(out.path() / "real", out.path() / "link");
    testing::TempFolder elsewhere;
    fs::path foreign_pdf = elsewhere.path() / fs::path(pdf).filename();
    fs::copy_file(pdf, foreign_pdf);
    fs::path text_pdf = fs::path(pdf).parent_path() / "palvatrenook-consumer-not-a-pdf.pdf";
    std::ofstream(text_pdf) << "not a pdf";
    struct Case {
        const char* what;
        nlohmann::json request;
        std::string code;
    } cases[] = {
        {"linked output folder", delivery_request(fixture, pdf, out.path() / "link", kPdfName),
         "consumer_export_folder_invalid"},
        {"output inside the stage", delivery_request(fixture, pdf, fixture.stage->path(), kPdfName),
         "consumer_export_folder_invalid"},
        {"pdf outside the temporary directory",
         delivery_request(fixture, foreign_pdf.string(), out.path() / "real", kPdfName),
         "consumer_pdf_missing_or_unsafe"},
        {"temporary file that is not a PDF",
         delivery_request(fixture, text_pdf.string(), out.path() / "real", kPdfName),
         "consumer_pdf_invalid"},
        {"name with a separator",
         delivery_request(fixture, pdf, out.path() / "real", "Palvatrenook_a/b_0000_00000000.pdf"),
         "python_request_invalid"},
    };
    for (const auto& c : cases) {
        auto run = run_engine("deliver-consumer-export", c.request);
        EXPECT_EQ(run.reply["error"]["code"], c.code) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(out.path() / "real"));
    EXPECT_TRUE(fs::exists(fixture.stage->path() / "extract.json"));

    // A staged attachment changed after the extraction.
    fs::path staged = *fs::directory_iterator(fixture.stage->path() / "attachments");
    { std::ofstream(staged, std::ios::app) << "tampered"; }
    auto run = run_engine("deliver-consumer-export",
                          delivery_request(fixture, pdf, out.path() / "real", kPdfName));
    EXPECT_EQ(run.reply["error"]["code"], "attachment_hash_mismatch");
    EXPECT_TRUE(fs::is_empty(out.path() / "real"));
    EXPECT_FALSE(fs::exists(fixture.stage->path() / "consumer_receipts.json"));
    fs::remove(pdf);
    fs::remove(text_pdf);
}

TEST(DeliverConsumerExport, an_engine_killed_half_way_leaves_no_folder_under_the_final_name) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    testing::TempFolder out;
    std::string request = delivery_request(fixture, pdf, out.path(), kPdfName).dump();
    // Kill the engine at several moments of its run; whatever it had done,
    // the final name either holds the complete folder or does not exist.
    for (int delay_us : {0, 2000, 5000, 10000, 20000}) {
        int in[2];
        ASSERT_EQ(::pipe(in), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char arg0[] = PV_ENGINE_EXE;
        char arg1[] = "deliver-consumer-export";
        char* argv[] = {arg0, arg1, nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, PV_ENGINE_EXE, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ASSERT_EQ(::write(in[1], request.data(), request.size()),
                  static_cast<ssize_t>(request.size()));
        ::close(in[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        fs::path folder = out.path() / kStem;
        if (fs::exists(folder)) {
            EXPECT_EQ(tree(folder).size(), 8u) << "delay " << delay_us;
            break;  // delivered completely before the kill
        }
        for (const auto& entry : tree(out.path()))
            EXPECT_EQ(entry.rfind(".", 0), 0u) << entry << " at delay " << delay_us;
    }
    fs::remove(pdf);
}

}  // namespace
}  // namespace pv::engine
