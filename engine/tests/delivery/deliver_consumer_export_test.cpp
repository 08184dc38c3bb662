// deliver-consumer-export through the real engine: the export folder appears
// complete or not at all, never over an existing one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "core/files.h"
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
    // Every delivered file is the owner's alone, like every file it was
    // written as on its way.
    for (const auto& entry : tree(out.path())) {
        struct stat st {};
        ASSERT_EQ(::lstat((out.path() / entry).c_str(), &st), 0) << entry;
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << entry;
        }
    }
    fs::remove(pdf);
}

TEST(DeliverConsumerExport, a_file_size_limit_fails_the_write_and_the_engine_answers) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    ASSERT_GT(fs::file_size(pdf), 1024u);
    testing::TempFolder out;
    testing::EngineRun run;
    {
        testing::FileSizeLimit limit(1024);
        run = run_engine("deliver-consumer-export",
                         delivery_request(fixture, pdf, out.path(), kPdfName, true));
    }
    EXPECT_EQ(run.exit_code, 4) << run.out;
    EXPECT_EQ(run.reply["error"]["code"], "consumer_export_failed") << run.out;
    EXPECT_TRUE(fs::is_empty(out.path()));
    fs::remove(pdf);
}

TEST(DeliverConsumerExport, a_second_delivery_from_a_compacted_stage_says_so) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    testing::TempFolder out;
    auto first =
        run_engine("deliver-consumer-export", delivery_request(fixture, pdf, out.path(), kPdfName));
    ASSERT_EQ(first.exit_code, 0) << first.out;
    ASSERT_EQ(first.reply["result"]["private_stage_compacted"], true);
    testing::TempFolder again;
    auto second = run_engine("deliver-consumer-export",
                             delivery_request(fixture, pdf, again.path(), kPdfName));
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_EQ(second.reply["error"]["code"], "consumer_stage_compacted") << second.out;
    auto render = run_engine("render-consumer-pdf",
                             {{"bundle_dir", fixture.stage->text()}, {"order_mode", "by_date"}});
    EXPECT_EQ(render.reply["error"]["code"], "consumer_stage_compacted") << render.out;
    EXPECT_TRUE(fs::is_empty(again.path()));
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
    // The stage's files are its own again, whatever was linked before.
    for (const auto& entry : fs::directory_iterator(fixture.stage->path() / "attachments"))
        EXPECT_EQ(fs::hard_link_count(entry.path()), 1u) << entry.path();
    fs::remove(pdf);
    fs::remove(text_pdf);
}

// A delivery compacts its stage, so tests that deliver more than once work
// on copies of the fixture's stage.
std::unique_ptr<testing::PrivateStage> copy_of_stage(const testing::StagedConversation& fixture) {
    auto stage = std::make_unique<testing::PrivateStage>();
    fs::copy(fixture.stage->path(), stage->path(), fs::copy_options::recursive);
    return stage;
}

nlohmann::json request_from(const testing::PrivateStage& stage, const std::string& pdf,
                            const fs::path& parent, const std::string& name) {
    return {{"bundle_dir", stage.text()},
            {"temp_pdf_path", pdf},
            {"output_parent", parent.string()},
            {"pdf_filename", name},
            {"make_zip", true}};
}

// Starts the engine on a request; its pid.
pid_t start_engine(const std::string& command, const std::string& request) {
    int in[2];
    if (::pipe(in) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string arg0 = PV_ENGINE_EXE;
    std::string arg1 = command;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, PV_ENGINE_EXE, &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (pid > 0 &&
        ::write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        ::kill(pid, SIGKILL);
    }
    ::close(in[1]);
    return pid;
}

TEST(DeliverConsumerExport, a_staged_attachment_that_is_not_a_plain_file_is_refused) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    ASSERT_FALSE(pdf.empty());
    testing::TempFolder elsewhere;
    struct Case {
        const char* what;
        void (*replace)(const fs::path& staged, const fs::path& elsewhere);
    } cases[] = {
        {"a link to the same bytes",
         [](const fs::path& staged, const fs::path& elsewhere) {
             fs::path target = elsewhere / staged.filename();
             fs::copy_file(staged, target);
             fs::remove(staged);
             fs::create_symlink(target, staged);
         }},
        {"a FIFO",
         [](const fs::path& staged, const fs::path&) {
             fs::remove(staged);
             ASSERT_EQ(::mkfifo(staged.c_str(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        auto stage = copy_of_stage(fixture);
        c.replace(*fs::directory_iterator(stage->path() / "attachments"), elsewhere.path());
        testing::TempFolder out;
        auto run =
            run_engine("deliver-consumer-export", request_from(*stage, pdf, out.path(), kPdfName));
        EXPECT_EQ(run.reply["error"]["code"], "consumer_private_stage_unsafe") << c.what;
        EXPECT_TRUE(fs::is_empty(out.path())) << c.what;
        EXPECT_TRUE(fs::exists(stage->path() / "extract.json")) << c.what;
    }
    fs::remove(pdf);
}

TEST(DeliverConsumerExport, every_delivered_attachment_is_a_file_of_its_own) {
    // Two pictures, the first twice: the stage keeps one file for both.
    testing::TempFolder sources;
    const std::string first = "first picture's bytes", second = "second picture's bytes";
    std::ofstream(sources.path() / "a.jpg") << first;
    std::ofstream(sources.path() / "b.jpg") << second;
    std::ofstream(sources.path() / "c.jpg") << first;
    auto fixture = testing::make_staged_pictures(
        {sources.path() / "a.jpg", sources.path() / "b.jpg", sources.path() / "c.jpg"});
    std::string pdf = testing::render_pdf(fixture);
    ASSERT_FALSE(pdf.empty());
    ASSERT_EQ(tree(fixture.stage->path() / "attachments").size(), 2u);

    // The destination beside the stage on its file system, and one on
    // another file system when this machine has one (the files are copied
    // there).
    testing::TempFolder beside;
    std::vector<fs::path> destinations{beside.path()};
    struct RemovedAfter {
        fs::path path;
        ~RemovedAfter() {
            if (!path.empty()) remove_tree(path);
        }
    } other;
    struct stat temp_st {
    }, shm_st{};
    std::string shm_pattern = "/dev/shm/pv-engine-test-XXXXXX";
    if (::stat(beside.path().c_str(), &temp_st) == 0 && ::stat("/dev/shm", &shm_st) == 0 &&
        temp_st.st_dev != shm_st.st_dev && ::mkdtemp(shm_pattern.data())) {
        other.path = shm_pattern;
        destinations.push_back(other.path);
    } else {
        std::printf("no second file system: delivered beside the stage only\n");
    }
    for (const fs::path& out : destinations) {
        auto stage = copy_of_stage(fixture);
        auto request = request_from(*stage, pdf, out, kPdfName);
        request["make_zip"] = false;
        auto run = run_engine("deliver-consumer-export", request);
        ASSERT_EQ(run.exit_code, 0) << out << run.out;
        EXPECT_EQ(run.reply["result"]["private_stage_compacted"], true) << out;
        EXPECT_FALSE(fs::exists(stage->path() / "attachments")) << out;
        const fs::path attachments = out / kStem / "attachments";
        const std::vector<std::pair<std::string, std::string>> expected{
            {"0001_a.jpg", first}, {"0002_b.jpg", second}, {"0003_c.jpg", first}};
        std::set<ino_t> inodes;
        for (const auto& [name, bytes] : expected) {
            EXPECT_EQ(read_file(attachments / name), bytes) << out << " " << name;
            struct stat st {};
            ASSERT_EQ(::lstat((attachments / name).c_str(), &st), 0) << out << " " << name;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << out << " " << name;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << out << " " << name;
            EXPECT_EQ(st.st_nlink, 1u) << out << " " << name;
            inodes.insert(st.st_ino);
        }
        EXPECT_EQ(inodes.size(), expected.size()) << out;
    }
    fs::remove(pdf);
}

TEST(DeliverConsumerExport, an_engine_killed_half_way_leaves_no_folder_under_the_final_name) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    ASSERT_FALSE(pdf.empty());
    // How long a whole delivery takes here, so the kills below fall all
    // through it.
    auto clock_start = std::chrono::steady_clock::now();
    {
        auto stage = copy_of_stage(fixture);
        testing::TempFolder out;
        auto run =
            run_engine("deliver-consumer-export", request_from(*stage, pdf, out.path(), kPdfName));
        ASSERT_EQ(run.exit_code, 0) << run.out;
    }
    const auto whole = std::chrono::steady_clock::now() - clock_start;

    // Kill the engine at moments through its run; whatever it had done, the
    // final name either holds the complete folder or does not exist.
    for (int tenth = 0; tenth < 10; ++tenth) {
        auto stage = copy_of_stage(fixture);
        testing::TempFolder out;
        pid_t pid = start_engine("deliver-consumer-export",
                                 request_from(*stage, pdf, out.path(), kPdfName).dump());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(whole * tenth / 10);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        fs::path folder = out.path() / kStem;
        if (fs::exists(folder)) {
            EXPECT_EQ(tree(folder).size(), 8u) << "at " << tenth << "/10";
            continue;  // delivered completely before the kill
        }
        // What is left is hidden, named after the engine that made it (so
        // the host that ran it can take it away), and nobody else's to read.
        const std::string own =
            "." + std::string(kStem) + ".palvatrenook-" + std::to_string(pid) + "-";
        for (const auto& entry : fs::directory_iterator(out.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.rfind(own, 0), 0u) << name << " at " << tenth << "/10";
            struct stat st {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 077, 0u) << name << " at " << tenth << "/10";
        }
    }
    fs::remove(pdf);
}

TEST(DeliverConsumerExport, a_destination_swapped_for_a_link_never_receives_the_export) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    ASSERT_FALSE(pdf.empty());
    testing::TempFolder out;
    const fs::path chosen = out.path() / "chosen";
    const fs::path aside = out.path() / "aside";
    const fs::path elsewhere = out.path() / "elsewhere";
    fs::create_directory(chosen);
    fs::create_directory(elsewhere);

    // The chosen folder keeps trading places with a link to another folder
    // while deliveries run into it.
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(1500));
            if (::rename(chosen.c_str(), aside.c_str()) != 0) continue;
            if (::symlink(elsewhere.c_str(), chosen.c_str()) == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(700));
                ::unlink(chosen.c_str());
            }
            ::rename(aside.c_str(), chosen.c_str());
        }
    });
    std::set<std::string> delivered;
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        auto stage = copy_of_stage(fixture);
        char name[64];
        std::snprintf(name, sizeof name, "Palvatrenook_Jane_Doe_0123_%08x.pdf", i);
        const std::string stem(name, std::strlen(name) - 4);
        auto run = run_engine("deliver-consumer-export", request_from(*stage, pdf, chosen, name));
        if (run.exit_code == 0) {
            EXPECT_EQ(run.reply["result"]["export_folder"], (chosen / stem).string());
            delivered.insert(stem);
            delivered.insert(stem + ".zip");
        } else {
            EXPECT_EQ(run.reply["error"]["code"], "consumer_export_folder_invalid") << run.out;
            ++refused;
        }
    }
    stop = true;
    flipper.join();

    // Whatever was delivered is where its reply says, complete; the link's
    // target never got anything, not even a hidden file.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << *fs::directory_iterator(elsewhere);
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(chosen))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, delivered);
    for (const auto& name : delivered)
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".zip") != 0) {
            EXPECT_EQ(tree(chosen / name).size(), 8u) << name;
        }
    std::printf("swapped destination: %zu delivered, %d refused\n", delivered.size() / 2, refused);
    fs::remove(pdf);
}

// The engine held once its folder and ZIP are under their final names,
// while the destination is changed under it: the reply may only name the
// folder it wrote into, so a name that leads elsewhere now fails the
// delivery, and everything it wrote goes again, the stage left whole.
TEST(DeliverConsumerExport, a_destination_moved_while_written_into_fails_and_keeps_nothing) {
    auto fixture = testing::make_staged_conversation();
    std::string pdf = testing::render_pdf(fixture);
    ASSERT_FALSE(pdf.empty());
    testing::TempFolder out;
    const fs::path home = out.path() / "home", moved_home = out.path() / "home-moved";
    const fs::path chosen = home / "chosen", aside = home / "aside";
    const fs::path elsewhere = out.path() / "elsewhere";
    fs::create_directory(home);
    fs::create_directory(chosen);
    fs::create_directory(elsewhere);
    struct Case {
        const char* what;
        std::function<void()> change, undo;
        fs::path written_into;  // where the folder the engine holds is while it is held
    } cases[] = {
        {"swapped for a link",
         [&] {
             fs::rename(chosen, aside);
             fs::create_directory_symlink(elsewhere, chosen);
         },
         [&] {
             fs::remove(chosen);
             fs::rename(aside, chosen);
         },
         aside},
        {"moved away", [&] { fs::rename(chosen, aside); }, [&] { fs::rename(aside, chosen); },
         aside},
        {"replaced by another folder",
         [&] {
             fs::rename(chosen, aside);
             fs::create_directory(chosen);
         },
         [&] {
             fs::remove(chosen);
             fs::rename(aside, chosen);
         },
         aside},
        {"a folder above it swapped for a link to it, moved",
         [&] {
             fs::rename(home, moved_home);
             fs::create_directory_symlink(moved_home, home);
         },
         [&] {
             fs::remove(home);
             fs::rename(moved_home, home);
         },
         moved_home / "chosen"},
    };
    for (const auto& c : cases) {
        auto stage = copy_of_stage(fixture);
        auto run = testing::run_engine_held_at("deliver-consumer-export",
                                               request_from(*stage, pdf, chosen, kPdfName),
                                               "delivery_in_place", [&] {
                                                   // In place, as the engine left it.
                                                   EXPECT_TRUE(fs::exists(chosen / kStem));
                                                   c.change();
                                               });
        ASSERT_TRUE(run.held) << c.what << run.out;
        EXPECT_EQ(run.exit_code, 2) << c.what << run.out;
        EXPECT_EQ(run.reply["error"]["code"], "consumer_export_folder_invalid") << c.what;
        // Nothing of the run in the folder it wrote into, nor behind the link.
        EXPECT_TRUE(fs::is_empty(c.written_into))
            << c.what << " " << *fs::directory_iterator(c.written_into);
        EXPECT_TRUE(fs::is_empty(elsewhere)) << c.what;
        EXPECT_TRUE(fs::exists(stage->path() / "extract.json")) << c.what;
        EXPECT_FALSE(fs::exists(stage->path() / "consumer_receipts.json")) << c.what;
        std::error_code listed;
        for (const auto& entry : fs::directory_iterator(stage->path() / "attachments", listed))
            EXPECT_EQ(fs::hard_link_count(entry.path()), 1u) << c.what << " " << entry.path();
        EXPECT_FALSE(listed) << c.what;

        // The folder back where it was, the same stage delivers.
        c.undo();
        auto again =
            run_engine("deliver-consumer-export", request_from(*stage, pdf, chosen, kPdfName));
        ASSERT_EQ(again.exit_code, 0) << c.what << again.out;
        EXPECT_EQ(again.reply["result"]["export_folder"], (chosen / kStem).string());
        EXPECT_EQ(tree(chosen / kStem).size(), 8u) << c.what;
        EXPECT_TRUE(fs::exists(chosen / (std::string(kStem) + ".zip"))) << c.what;
        fs::remove_all(chosen / kStem);
        fs::remove(chosen / (std::string(kStem) + ".zip"));
    }

    // Moved and back before the engine looks: still the folder the request
    // names, so the delivery stands.
    auto stage = copy_of_stage(fixture);
    auto run = testing::run_engine_held_at("deliver-consumer-export",
                                           request_from(*stage, pdf, chosen, kPdfName),
                                           "delivery_in_place", [&] {
                                               fs::rename(chosen, aside);
                                               fs::rename(aside, chosen);
                                           });
    ASSERT_TRUE(run.held);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(tree(chosen / kStem).size(), 8u);
    fs::remove(pdf);
}

}  // namespace
}  // namespace pv::engine
