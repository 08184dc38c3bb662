// run_consumer_extraction and the backup discovery commands of the host, run
// through pv-command-driver against the real engine and generated backups:
// the registered stage's counts are the fixture's known content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

extern char** environ;

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The driver as a process spoken to one line at a time.
class Driver {
  public:
    explicit Driver(const std::string& tmpdir) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{PV_COMMAND_DRIVER, "--engine", PV_ENGINE_EXE};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text{"TMPDIR=" + tmpdir};
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env_text.emplace_back(*e);
        }
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        posix_spawn(&pid_, PV_COMMAND_DRIVER, &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Driver() {
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        if (out_ >= 0) ::close(out_);
    }
    json call(const std::string& command, const json& args) {
        std::string line = command + " " + args.dump() + "\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        std::string answer;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n') answer.push_back(c);
        return json::parse(answer, nullptr, false);
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

json channels(bool sms, bool direct, bool group) {
    return {{"sms_ios", sms},
            {"sms_android", false},
            {"whatsapp_ios_direct", direct},
            {"whatsapp_ios_group", group},
            {"whatsapp_android_export", false}};
}

json stage_record(const std::string& stage) {
    std::ifstream in(stage + "/consumer_stage.json");
    return json::parse(in, nullptr, false);
}

TEST(HostIosCommands, extraction_counts_match_the_fixture) {
    testing::TempFolder temp;
    fs::path tmp = temp.path() / "tmp";
    fs::create_directories(tmp);
    fs::path root = temp.path() / "Backup";
    fs::path backup = root / std::string(40, 'a');
    fs::path locked = root / std::string(40, 'b');
    {
        testing::IosBackupFixture fixture(backup, testing::IosVersion::ios16);
        testing::build_standard_backup(fixture, true);
        fixture.finish();
        testing::IosBackupFixture encrypted(locked, testing::IosVersion::ios16);
        testing::build_standard_backup(encrypted, false);
        encrypted.finish(true);
    }
    Driver driver(tmp.string());

    json detected = driver.call("detect_ios_backups_in_root", {{"root", root.string()}});
    ASSERT_TRUE(detected.contains("reply")) << detected.dump();
    std::map<std::string, json> by_path;
    for (const auto& b : detected["reply"]["backups"]) by_path[b["path"]] = b;
    ASSERT_EQ(by_path.size(), 2u) << detected.dump();
    EXPECT_EQ(by_path[backup.string()]["encryption_status"], "unencrypted") << detected.dump();
    EXPECT_EQ(by_path[locked.string()]["encryption_status"], "encrypted") << detected.dump();

    auto counts = testing::standard_sms_counts(testing::IosVersion::ios16);
    struct Case {
        const char* name;
        json channels;
        std::string start, end;
        int messages;
        int conversations;
    };
    const Case cases[] = {
        {"sms, the range's edges", channels(true, false, false), testing::kRangeStart,
         testing::kRangeEnd, counts.sms_in_range, counts.sms_conversations},
        {"sms, all dates", channels(true, false, false), "", "", counts.sms_all,
         counts.sms_conversations},
        {"sms, the end day alone", channels(true, false, false), testing::kRangeEnd,
         testing::kRangeEnd, 1, 1},
        {"whatsapp without groups", channels(false, true, false), testing::kRangeStart,
         testing::kRangeEnd, testing::kWhatsAppDirectMessages,
         testing::kWhatsAppDirectConversations},
        {"whatsapp with groups", channels(false, true, true), testing::kRangeStart,
         testing::kRangeEnd, testing::kWhatsAppDirectMessages + testing::kWhatsAppGroupMessages,
         testing::kWhatsAppDirectConversations + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json request = {{"backup_path", backup.string()},
                        {"contact", testing::kPersonE164},
                        {"channels", c.channels}};
        if (!c.start.empty()) request["start_date"] = c.start;
        if (!c.end.empty()) request["end_date"] = c.end;
        json answer = driver.call("run_consumer_extraction", {{"request", request}});
        const json& reply = answer["reply"];
        ASSERT_EQ(reply["ok"], true) << answer.dump();
        EXPECT_EQ(reply["message_count"], c.messages);
        std::string stage = reply["bundle_dir"];
        json record = stage_record(stage);
        EXPECT_EQ(record["message_count"], c.messages);
        EXPECT_EQ(record["conversation_count"], c.conversations);
        EXPECT_EQ(driver.call("discard_consumer_stage", {{"bundleDir", stage}}),
                  json({{"reply", nullptr}}));
    }

    json refused =
        driver.call("run_consumer_extraction", {{"request",
                                                 {{"backup_path", locked.string()},
                                                  {"contact", testing::kPersonE164},
                                                  {"channels", channels(true, false, false)}}}});
    EXPECT_EQ(refused["reply"]["ok"], false);
    EXPECT_EQ(refused["reply"]["error_kind"], "backup_encrypted") << refused.dump();

    json nothing =
        driver.call("run_consumer_extraction", {{"request",
                                                 {{"backup_path", backup.string()},
                                                  {"contact", "+14155550123"},
                                                  {"channels", channels(true, true, true)}}}});
    EXPECT_EQ(nothing["reply"]["error_kind"], "no_messages") << nothing.dump();
}

}  // namespace
}  // namespace pv::engine
