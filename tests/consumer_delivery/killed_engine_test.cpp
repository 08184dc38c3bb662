// Engines killed at random moments of an extraction, a render and a
// delivery, through the host with the real engine: once the host has
// answered, the private temporary directory holds nothing but the registered
// stage and a PDF the interface was given, and the chosen folder nothing but
// a delivery the host reported. Then the host itself killed (kill -9) at
// random moments of the same steps: once it has been started again and has
// exited, neither holds anything of the conversation. The seed is printed;
// PV_TEST_SEED replays it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "driver_process.h"
#include "workflow_fixture.h"

namespace pv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out.push_back(table[(n >> s) & 63]);
    }
    if (i + 1 == bytes.size()) {
        const auto n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {table[(n >> 18) & 63], table[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {table[(n >> 18) & 63], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
    }
    return out;
}

// An SMS backup with text messages and picture messages to and from the
// person, big enough that every step takes a while.
std::string sms_backup_with_pictures(std::mt19937& random) {
    std::ostringstream xml;
    xml << "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n"
           "<smses count=\"0\" backup_set=\"x\" backup_date=\"1721556032311\" type=\"full\">\n";
    for (int i = 0; i < 40; ++i) {
        xml << "  <sms protocol=\"0\" address=\"+15550000001\" date=\"" << 1610000000000 + i * 1000
            << "\" type=\"" << 1 + i % 2 << "\" body=\"message " << i
            << "\" read=\"1\" status=\"-1\" contact_name=\"Anna\" />\n";
    }
    for (int i = 0; i < 6; ++i) {
        std::string picture(400 * 1024, '\0');
        for (char& c : picture) c = static_cast<char>(random());
        xml << "  <mms date=\"" << 1610000100000 + i * 1000 << "\" msg_box=\"" << 1 + i % 2
            << "\" address=\"+15550000001\" m_type=\"132\">\n"
               "    <parts>\n"
               "      <part seq=\"0\" ct=\"text/plain\" text=\"picture "
            << i
            << "\" />\n"
               "      <part seq=\"0\" ct=\"image/jpeg\" name=\"photo"
            << i << ".jpg\" data=\"" << base64(picture)
            << "\" />\n"
               "    </parts>\n"
               "    <addrs><addr address=\"+15550000001\" type=\"137\" /></addrs>\n"
               "  </mms>\n";
    }
    xml << "</smses>\n";
    return xml.str();
}

// The engine children of the driver, found through /proc, killed through a
// pidfd after checking the parent, so a pid reused meanwhile is never hit.
void kill_engine_children(pid_t driver) {
    std::error_code ec;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(driver) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        pid_t pid;
        while (children >> pid) {
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const auto close_paren = text.rfind(')');
            pid_t parent = 0;
            if (close_paren != std::string::npos) {
                std::istringstream rest(text.substr(close_paren + 2));
                char state;
                rest >> state >> parent;
            }
            if (parent == driver) ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
            ::close(fd);
        }
    }
}

struct Answer {
    nlohmann::json line;
    double seconds = 0;
};

// One call; when kill_after is given, every engine child of the driver is
// killed that long after the call was sent (if one is running then).
Answer call(DriverProcess& driver, const std::string& command, const nlohmann::json& args,
            std::optional<Clock::duration> kill_after = std::nullopt) {
    const auto start = Clock::now();
    driver.send(command + " " + args.dump());
    if (kill_after) {
        std::this_thread::sleep_for(*kill_after);
        kill_engine_children(driver.pid());
    }
    const std::string line = driver.read_line();
    EXPECT_FALSE(line.empty()) << command;
    return {line.empty() ? nlohmann::json() : nlohmann::json::parse(line),
            std::chrono::duration<double>(Clock::now() - start).count()};
}

// The names in a folder, sorted; a running host's record of what it owns
// left out.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.rfind("palvatrenook-hosts-", 0) != 0) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> everything_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(entry.path(), dir));
    std::sort(out.begin(), out.end());
    return out;
}

unsigned test_seed() {
    unsigned seed = static_cast<unsigned>(std::random_device{}());
    if (const char* given = std::getenv("PV_TEST_SEED")) seed = std::stoul(given);
    std::printf("seed %u (PV_TEST_SEED replays it)\n", seed);
    return seed;
}

nlohmann::json extraction_of(const std::string& backup) {
    return {{"request",
             {{"backup_path", backup},
              {"contact", "+15550000001"},
              {"channels",
               {{"sms_ios", false},
                {"sms_android", true},
                {"whatsapp_ios_direct", false},
                {"whatsapp_ios_group", false},
                {"whatsapp_android_export", false}}}}}};
}

TEST(KilledEngine, nothing_with_message_content_stays_once_the_host_has_answered) {
    std::mt19937 random(test_seed());

    WorkflowFixture fx;
    const std::string backup = fx.path("sms.xml");
    write_file(backup, sms_backup_with_pictures(random));
    const std::string chosen = fx.path("chosen");
    make_dirs(chosen);
    DriverProcess driver(PV_COMMAND_DRIVER_PATH, {"--engine", PV_ENGINE_PATH}, fx.environment);
    const nlohmann::json extraction = extraction_of(backup);

    // The first two rounds run undisturbed (the first also checks the
    // engine's version) and the second times each step; later rounds kill
    // the engine somewhere in one step's time.
    double took[3] = {0, 0, 0};
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        const bool timing = round == 1;
        const int victim = round < 2 ? -1 : static_cast<int>(random() % 3);
        auto moment = [&](int step) -> std::optional<Clock::duration> {
            if (step != victim) return std::nullopt;
            std::uniform_real_distribution<double> within(0.0, took[step] * 1.1);
            return std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(within(random)));
        };
        std::string stage, pdf;
        std::vector<std::string> delivered;
        std::string outcome;

        // What may be there at each point: the registered stage, the PDF the
        // interface was given, a delivery the host reported.
        auto check = [&](const char* after) {
            std::vector<std::string> allowed;
            if (!stage.empty()) allowed.push_back(fs::path(stage).filename());
            if (!pdf.empty()) allowed.push_back(fs::path(pdf).filename());
            std::sort(allowed.begin(), allowed.end());
            EXPECT_EQ(names_in(fx.tmp()), allowed) << "round " << round << " after " << after;
            EXPECT_EQ(names_in(chosen), delivered) << "round " << round << " after " << after;
        };

        const auto extracted = call(driver, "run_consumer_extraction", extraction, moment(0));
        if (timing) took[0] = extracted.seconds;
        if (extracted.line["reply"]["ok"] == true) stage = extracted.line["reply"]["bundle_dir"];
        outcome += stage.empty() ? "extraction failed" : "extracted";
        check("the extraction");
        if (!stage.empty()) {
            const auto rendered =
                call(driver, "generate_consumer_pdf", {{"bundleDir", stage}}, moment(1));
            if (timing) took[1] = rendered.seconds;
            if (rendered.line.contains("reply")) pdf = rendered.line["reply"]["pdf_path"];
            outcome += pdf.empty() ? ", render failed" : ", rendered";
            check("the render");
        }
        if (!pdf.empty()) {
            char name[64];
            std::snprintf(name, sizeof name, "Palvatrenook_Anna_0001_%08x.pdf", round);
            const std::string stem(name, std::strlen(name) - 4);
            const auto answer = call(driver, "deliver_consumer_export",
                                     {{"bundleDir", stage},
                                      {"pdfPath", pdf},
                                      {"outputParent", chosen},
                                      {"pdfFilename", name},
                                      {"makeZip", true}},
                                     moment(2));
            if (timing) took[2] = answer.seconds;
            if (answer.line.contains("reply")) delivered = {stem, stem + ".zip"};
            outcome += delivered.empty() ? ", delivery failed" : ", delivered";
            check("the delivery");
            for (const auto& entry : delivered) fs::remove_all(chosen + "/" + entry);
            delivered.clear();
        }
        static const char* const steps[] = {"extraction", "render", "delivery"};
        std::printf("round %d, kill in the %s: %s\n", round, victim < 0 ? "none" : steps[victim],
                    outcome.c_str());
        if (round < 2) {
            ASSERT_FALSE(pdf.empty()) << "an undisturbed round must get through";
        }
        if (timing) {
            std::printf("extract %.3f s, render %.3f s, deliver %.3f s\n", took[0], took[1],
                        took[2]);
        }
        if (!pdf.empty()) {
            EXPECT_EQ(call(driver, "discard_consumer_pdf", {{"pdfPath", pdf}}).line,
                      (nlohmann::json{{"reply", nullptr}}));
            pdf.clear();
        }
        if (!stage.empty()) {
            EXPECT_EQ(call(driver, "discard_consumer_stage", {{"bundleDir", stage}}).line,
                      (nlohmann::json{{"reply", nullptr}}));
            stage.clear();
        }
        check("the discards");
    }
    driver.finish();
    EXPECT_EQ(everything_in(fx.tmp()), std::vector<std::string>{});
}

// The host killed at a random moment of one step (or just after it), the
// engine with it; then the program started again and ended: the start took
// away the stage, the PDF, the engine's work folder and what the delivery
// had written, finished or not.
TEST(KilledHost, a_restart_takes_away_everything_a_killed_host_left) {
    std::mt19937 random(test_seed());
    WorkflowFixture fx;
    const std::string backup = fx.path("sms.xml");
    write_file(backup, sms_backup_with_pictures(random));
    const std::string chosen = fx.path("chosen");
    make_dirs(chosen);
    const nlohmann::json extraction = extraction_of(backup);
    const std::vector<std::string> driver_args = {"--engine", PV_ENGINE_PATH};
    static const char* const steps[] = {"extraction", "render", "delivery"};

    // Round 0 runs undisturbed and times each step; every later round kills
    // the host somewhere in one step's time.
    double took[3] = {0, 0, 0};
    const int rounds = 7;
    for (int round = 0; round < rounds; ++round) {
        const int victim = round == 0 ? -1 : static_cast<int>(random() % 3);
        std::optional<Clock::duration> at;
        if (victim >= 0) {
            std::uniform_real_distribution<double> within(0.0, took[victim] * 1.2);
            at = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(within(random)));
        }
        DriverProcess driver(PV_COMMAND_DRIVER_PATH, driver_args, fx.environment);
        bool killed = false;
        // One step: answered, or the host killed `at` after it was asked.
        auto ask = [&](int step, const std::string& command, const nlohmann::json& args) {
            const auto start = Clock::now();
            driver.send(command + " " + args.dump());
            if (step == victim) {
                std::this_thread::sleep_for(*at);
                driver.kill_now();
                killed = true;
                // An answer written before the kill still counts: a reported
                // delivery is the user's.
                const std::string line = driver.read_line();
                return line.empty() ? nlohmann::json() : nlohmann::json::parse(line);
            }
            const std::string line = driver.read_line();
            took[step] = round == 0 ? std::chrono::duration<double>(Clock::now() - start).count()
                                    : took[step];
            return line.empty() ? nlohmann::json() : nlohmann::json::parse(line);
        };
        char name[64];
        std::snprintf(name, sizeof name, "Palvatrenook_Anna_0001_%08x.pdf", round);
        std::string outcome = "ran";
        const auto extracted = ask(0, "run_consumer_extraction", extraction);
        if (!killed) {
            ASSERT_EQ(extracted["reply"]["ok"], true) << extracted;
            const std::string stage = extracted["reply"]["bundle_dir"];
            const auto rendered = ask(1, "generate_consumer_pdf", {{"bundleDir", stage}});
            if (!killed) {
                ASSERT_TRUE(rendered.contains("reply")) << rendered;
                const std::string pdf = rendered["reply"]["pdf_path"];
                const auto delivered = ask(2, "deliver_consumer_export",
                                           {{"bundleDir", stage},
                                            {"pdfPath", pdf},
                                            {"outputParent", chosen},
                                            {"pdfFilename", name},
                                            {"makeZip", true}});
                if (delivered.contains("reply")) {
                    // The user's delivery: theirs to keep, taken out of the way.
                    fs::remove_all(delivered["reply"]["export_folder"].get<std::string>());
                    fs::remove(delivered["reply"]["zip_path"].get<std::string>());
                    outcome = "delivered";
                }
                if (!killed) {
                    ASSERT_TRUE(delivered.contains("reply")) << delivered;
                    // The host is killed with the stage and the PDF still held.
                    driver.kill_now();
                    killed = true;
                    outcome += ", then killed";
                }
            }
        }
        if (victim >= 0) {
            std::printf("round %d: host killed %.3f s into the %s (%s)\n", round,
                        std::chrono::duration<double>(*at).count(), steps[victim], outcome.c_str());
        } else {
            std::printf("round %d: %s; extract %.3f s, render %.3f s, deliver %.3f s\n", round,
                        outcome.c_str(), took[0], took[1], took[2]);
        }
        ASSERT_TRUE(killed);

        DriverProcess restarted(PV_COMMAND_DRIVER_PATH, driver_args, fx.environment);
        restarted.finish();
        EXPECT_EQ(everything_in(fx.tmp()), std::vector<std::string>{}) << "round " << round;
        EXPECT_EQ(everything_in(chosen), std::vector<std::string>{}) << "round " << round;
        for (const auto& entry : fs::directory_iterator(fx.tmp())) fs::remove_all(entry.path());
        for (const auto& entry : fs::directory_iterator(chosen)) fs::remove_all(entry.path());
    }
}

}  // namespace
}  // namespace pv::test
