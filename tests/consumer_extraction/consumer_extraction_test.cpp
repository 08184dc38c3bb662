// run_consumer_extraction through the command driver: every outcome of the
// command, each with the private stage checked on disk afterwards.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/build_target.h"
#include "consumer_workspace/consumer_workspace_registry.h"
#include "driver_process.h"
#include "fake_engine_support.h"
#include "third_party_samples.h"

using nlohmann::json;

namespace {

const std::string WS = "${request:workspace_dir}";
const std::string GENERAL =
    "Consumer extraction could not be completed. Check your sources and try again.";
const std::string VERSION_SENTENCE =
    "Palvatrenook could not initialise its built-in message reader on this Mac. Close and reopen "
    "Palvatrenook. If this continues, contact Palvatrenook support.";
const std::string STAGING_FAILED =
    "Conversation extraction finished, but Palvatrenook could not safely account for its "
    "temporary files. Close Palvatrenook and contact support.";
const std::string CLEANUP_FAILED =
    "Palvatrenook could not safely remove its temporary extraction data. Close Palvatrenook and "
    "contact support.";
const std::string TRACE =
    R"({"schema":"palvatrenook_consumer_diagnostics_v1","source_checks":{"source_input_validated":"passed","stage_verified":"passed"},"history":[{"stage":"consumer_staging","status":"completed","elapsed_ms":7}]})";

json version_step() {
    json result = {{"engine_name", "palvatrenook-extract-engine"},
                   {"engine_version", "1.0.6"},
                   {"python_runtime_version", "native"},
                   {"platform", pv::BUILD_TARGET_PLATFORM},
                   {"architecture", pv::BUILD_TARGET_ARCHITECTURE}};
    return {
        {"stdout", json{{"ok", true}, {"command", "version"}, {"result", result}}.dump() + "\n"}};
}

json extract_success(int messages, const std::string& trace = "",
                     json extra_files = json::array()) {
    std::string counts = R"("channel_count":1,"conversation_count":1,"message_count":)" +
                         std::to_string(messages) + R"(,"attachment_count":0)";
    std::string result = R"({"bundle_dir":")" + WS + R"(","extract_json_path":")" + WS +
                         R"(/extract.json","stage_json_path":")" + WS +
                         R"(/consumer_stage.json",)" + counts +
                         R"(,"signature_count":0,"bundle_zip_exists":false)" +
                         (trace.empty() ? "" : R"(,"consumer_diagnostics":)" + trace) + "}";
    json files = {
        {{"path", WS + "/extract.json"}, {"content", "{}"}},
        {{"path", WS + "/consumer_stage.json"},
         {"content", R"({"schema":"palvatrenook_consumer_stage_v1","status":"complete",)" + counts +
                         R"(,"attachments":[]})"}}};
    for (auto& f : extra_files) files.push_back(f);
    return {{"files", files},
            {"stdout", R"({"ok":true,"command":"extract-consumer","result":)" + result + "}\n"}};
}

json extract_failure(const std::string& code, bool retryable, const std::string& trace = "") {
    std::string error = R"({"code":")" + code +
                        R"(","message":"The engine said no.","retryable":)" +
                        (retryable ? "true" : "false") +
                        (trace.empty() ? "" : R"(,"consumer_diagnostics":)" + trace) + "}";
    return {{"exit_code", 3},
            {"stdout", R"({"ok":false,"command":"extract-consumer","error":)" + error + "}\n"}};
}

std::string request(const std::string& extra = "", bool sms = true, bool whatsapp_android = false) {
    return R"(run_consumer_extraction {"request":{"backup_path":"/backups/phone","channels":{"sms_ios":)" +
           std::string(sms ? "true" : "false") +
           R"(,"sms_android":false,"whatsapp_ios_direct":false,"whatsapp_ios_group":false,"whatsapp_android_export":)" +
           (whatsapp_android ? "true" : "false") + "}" + extra + "}}";
}

class ConsumerExtractionCommand : public ::testing::Test {
  protected:
    void start(const json& scenario_steps, std::map<std::string, std::string> env = {}) {
        json scenario = scenario_steps;
        scenario["record"] = dir_.root() + "/record.jsonl";
        env["PV_FAKE_ENGINE_SCENARIO"] = pv::test::write_scenario(dir_.root(), scenario);
        if (!env.count("TMPDIR")) env["TMPDIR"] = dir_.tmp();
        driver_ = std::make_unique<pv::test::DriverProcess>(
            PV_COMMAND_DRIVER_PATH,
            std::vector<std::string>{"--engine", pv::test::fake_engine_path()}, env);
    }
    json reply(const std::string& line) {
        std::string answer = driver_->call(line);
        last_answer_ = answer;
        json parsed = json::parse(answer, nullptr, false);
        EXPECT_TRUE(parsed.contains("reply")) << answer;
        return parsed.contains("reply") ? parsed["reply"] : json();
    }
    std::vector<std::string> stages() const {
        std::vector<std::string> out;
        DIR* d = ::opendir(dir_.tmp().c_str());
        while (d) {
            auto* e = ::readdir(d);
            if (!e) break;
            std::string name = e->d_name;
            if (name.rfind("palvatrenook-consumer-", 0) == 0)
                out.push_back(dir_.tmp() + "/" + name);
        }
        if (d) ::closedir(d);
        return out;
    }
    std::size_t runs_of(const std::string& command) const {
        std::size_t n = 0;
        for (const auto& r : pv::test::read_record(dir_.root() + "/record.jsonl")) {
            n += r["argv"][1] == command ? 1 : 0;
        }
        return n;
    }

    pv::test::PrivateTempDir dir_;
    std::unique_ptr<pv::test::DriverProcess> driver_;
    std::string last_answer_;  // the driver's line, byte for byte
};

bool cleanup_line(const std::string& err) {
    return err.find("private workspaces") != std::string::npos;
}

struct Row {
    const char* name;
    json extract;
    std::string line;
    std::string error;
    json error_kind, bridge_kind, retryable;
    bool trace;
    bool stage_left;
    bool engine_ran = true;
};

TEST_F(ConsumerExtractionCommand, FailureTable) {
    const json null;
    const Row rows[] = {
        {"staging folder given", extract_success(2), request(R"(,"bundle_dir":"/tmp/x")"),
         "Consumer extraction cannot use a selected staging folder.", null, null, null, false,
         false, false},
        {"staging folder checked before the channels", extract_success(2),
         request(R"(,"bundle_dir":"/tmp/x")", false),
         "Consumer extraction cannot use a selected staging folder.", null, null, null, false,
         false, false},
        {"no message type", extract_success(2), request("", false),
         "Choose at least one message type.", null, null, null, false, false, false},
        {"whatsapp type without files", extract_success(2), request("", false, true),
         "Add a WhatsApp export file before continuing.", null, null, null, false, false, false},
        {"files without the whatsapp type", extract_success(2),
         request(R"(,"whatsapp_android_exports":["/x/chat.txt"])"),
         "WhatsApp exports were provided without selecting WhatsApp.", null, null, null, false,
         false, false},
        {"listed engine code with its sentence", extract_failure("backup_encrypted", false, TRACE),
         request(),
         "This iPhone backup is encrypted. Palvatrenook requires an unencrypted backup. Create a "
         "new "
         "backup with Encrypt local backup turned off, then select it.",
         "backup_encrypted", "runtime_extract_failed", false, true, false},
        {"listed engine code without a sentence", extract_failure("staging_write_failed", true),
         request(), GENERAL, "staging_write_failed", "runtime_extract_failed", true, false, false},
        {"engine code off the list", extract_failure("something_new", true), request(), GENERAL,
         null, "runtime_extract_failed", true, false, false},
        {"no messages reported as a failure", extract_failure("no_messages", false), request(),
         "No messages found for this selection.", "no_messages", "runtime_extract_failed", false,
         false, false},
        {"bridge failure", json{{"stdout", "not json\n"}}, request(), GENERAL, null,
         "runtime_output_invalid", null, false, false},
        {"blank staging folder passes", extract_failure("something_new", false),
         request(R"(,"bundle_dir":"  ")"), GENERAL, null, "runtime_extract_failed", false, false,
         false},
        {"no messages matched", extract_success(0, TRACE), request(),
         "No messages found for this selection.", "no_messages", null, null, true, false},
        {"engine failed, stage not removed",
         [] {
             json step = extract_failure("backup_encrypted", false, TRACE);
             step["files"] = json::array({{{"path", WS + "/stray.txt"}, {"content", "x"}}});
             return step;
         }(),
         request(), CLEANUP_FAILED, "staging_cleanup_failed", "runtime_extract_failed", null, true,
         true},
        {"registration refused, stage not removed",
         extract_success(2, "", json::array({{{"path", WS + "/stray.txt"}, {"content", "x"}}})),
         request(), CLEANUP_FAILED, "staging_cleanup_failed", null, null, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& s : stages()) std::filesystem::remove_all(s);
        ::unlink((dir_.root() + "/record.jsonl").c_str());
        start({{"version", version_step()}, {"extract-consumer", row.extract}});
        json r = reply(row.line);
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["error"], row.error);
        EXPECT_EQ(r["error_kind"], row.error_kind);
        EXPECT_EQ(r["diagnostic_bridge_kind"], row.bridge_kind);
        EXPECT_EQ(r["diagnostic_retryable"], row.retryable);
        EXPECT_EQ(r.contains("diagnostic_source_trace"), row.trace);
        if (row.trace) {
            EXPECT_NE(last_answer_.find(R"("diagnostic_source_trace":)" + TRACE + "}}"),
                      std::string::npos)
                << last_answer_;
        }
        for (const char* key : {"sha256", "message_count", "manifest", "bundle_dir", "zip_path"}) {
            EXPECT_TRUE(r[key].is_null()) << key;
        }
        auto left = stages();
        EXPECT_EQ(left.size(), row.stage_left ? 1u : 0u);
        for (const auto& s : left) {
            struct stat st {};
            ASSERT_EQ(::lstat(s.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
        EXPECT_EQ(runs_of("extract-consumer"), row.engine_ran ? 1u : 0u);
        std::string err = driver_->finish();
        if (row.stage_left) {
            // The exit pass cannot remove an unsafe stage either, and says so.
            EXPECT_NE(err.find("Palvatrenook could not clean 1 private workspaces on exit"),
                      std::string::npos)
                << err;
        }
    }
}

TEST_F(ConsumerExtractionCommand, SuccessReplyAndRegisteredStage) {
    start({{"version", version_step()}, {"extract-consumer", extract_success(2, TRACE)}});
    std::string answer = driver_->call(request());
    auto left = stages();
    ASSERT_EQ(left.size(), 1u);
    const std::string& stage = left[0];
    EXPECT_EQ(
        answer,
        R"({"reply":{"ok":true,"error":null,"sha256":null,"message_count":2,"manifest":null,"bundle_dir":")" +
            stage +
            R"(","zip_path":null,"error_kind":null,"diagnostic_bridge_kind":null,"diagnostic_retryable":null,"diagnostic_source_trace":)" +
            TRACE + "}}");
    struct stat st {};
    ASSERT_EQ(::lstat(stage.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Registered: the stage-discard command accepts and removes it.
    EXPECT_EQ(driver_->call(R"(discard_consumer_stage {"bundleDir":")" + stage + R"("})"),
              R"({"reply":null})");
    EXPECT_TRUE(stages().empty());
    EXPECT_FALSE(cleanup_line(driver_->finish()));
}

TEST_F(ConsumerExtractionCommand, SuccessWithoutTraceLeavesTheKeyOut) {
    start({{"version", version_step()}, {"extract-consumer", extract_success(3)}});
    std::string answer = driver_->call(request());
    EXPECT_EQ(answer.find("diagnostic_source_trace"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("diagnostic_retryable":null})"), std::string::npos) << answer;
    // The exit pass discards the registered stage.
    EXPECT_EQ(stages().size(), 1u);
    EXPECT_FALSE(cleanup_line(driver_->finish()));
    EXPECT_TRUE(stages().empty());
}

TEST_F(ConsumerExtractionCommand, WindowCloseDiscardsAndCountsFailures) {
    if (::geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
    start({{"version", version_step()}, {"extract-consumer", extract_success(2)}});
    reply(request());
    reply(request());
    auto left = stages();
    ASSERT_EQ(left.size(), 2u);
    const std::string pinned = left[0] + "/extract.json";
    if (std::system(("chattr +i '" + pinned + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "chattr +i refused";
    }
    EXPECT_EQ(driver_->call("!window-close"), R"({"window_closed":true})");
    EXPECT_EQ(stages().size(), 1u);
    EXPECT_EQ(std::system(("chattr -i '" + pinned + "'").c_str()), 0);
    std::string err = driver_->finish();
    EXPECT_NE(err.find("Palvatrenook could not clean 1 private workspaces on window close\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("on exit"), std::string::npos) << err;
    EXPECT_TRUE(stages().empty());
}

TEST_F(ConsumerExtractionCommand, BusyGateCreatesNoStage) {
    start({{"version", version_step()}, {"extract-consumer", extract_success(2)}});
    EXPECT_EQ(driver_->call("!hold-installation"), R"({"installation_held":true})");
    json r = reply(request());
    EXPECT_EQ(r["error"],
              "Palvatrenook cannot start this operation while an update is being installed.");
    EXPECT_EQ(r["error_kind"], "update_operation_blocked");
    EXPECT_TRUE(stages().empty());
    EXPECT_EQ(runs_of("version"), 0u);
}

TEST_F(ConsumerExtractionCommand, StageThatCannotBeMadeIsReported) {
    start({{"version", version_step()}, {"extract-consumer", extract_success(2)}},
          {{"TMPDIR", dir_.root() + "/missing"}});
    json r = reply(request());
    EXPECT_EQ(r["error"], STAGING_FAILED);
    EXPECT_EQ(r["error_kind"], "consumer_staging_failed");
    EXPECT_EQ(runs_of("version"), 0u);
}

TEST_F(ConsumerExtractionCommand, StagePathThatIsNotUtf8IsAbandoned) {
    const std::string odd = dir_.root() + "/tmp-\xFF";
    ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
    start({{"version", version_step()}, {"extract-consumer", extract_success(2)}},
          {{"TMPDIR", odd}});
    json r = reply(request());
    EXPECT_EQ(r["error"], CLEANUP_FAILED);
    EXPECT_EQ(r["error_kind"], "staging_cleanup_failed");
    EXPECT_EQ(runs_of("version"), 0u);
    // The stage was removed again; only the running driver's host record
    // is there.
    for (const auto& entry : std::filesystem::directory_iterator(odd))
        EXPECT_EQ(entry.path().filename().string().rfind("palvatrenook-hosts-", 0), 0u)
            << entry.path();
}

TEST_F(ConsumerExtractionCommand, VersionFailureSentence) {
    json bad = version_step();
    bad["stdout"] = std::string(bad["stdout"])
                        .replace(bad["stdout"].get<std::string>().find("1.0.6"), 5, "1\\t0");
    start({{"version", bad}, {"extract-consumer", extract_success(2)}});
    json r = reply(request());
    EXPECT_EQ(r["error"], VERSION_SENTENCE);
    EXPECT_TRUE(r["error_kind"].is_null());
    EXPECT_TRUE(r["diagnostic_retryable"].is_null());
    EXPECT_EQ(r["diagnostic_bridge_kind"], "runtime_protocol_mismatch");
    EXPECT_TRUE(stages().empty());
    // Not passed: the next extraction runs the check again.
    reply(request());
    EXPECT_EQ(runs_of("version"), 2u);
    EXPECT_EQ(runs_of("extract-consumer"), 0u);
}

TEST_F(ConsumerExtractionCommand, ConcurrentExtractionsRunVersionOnce) {
    json slow_version = version_step();
    slow_version["delay_ms"] = 300;
    start({{"version", slow_version}, {"extract-consumer", extract_success(2)}});
    driver_->send("& " + request());
    driver_->send("& " + request());
    driver_->send("wait");
    for (int i = 0; i < 2; ++i) {
        json line = json::parse(driver_->read_line());
        EXPECT_EQ(line["reply"]["ok"], true) << line.dump();
    }
    EXPECT_EQ(stages().size(), 2u);
    EXPECT_EQ(runs_of("version"), 1u);
    EXPECT_EQ(runs_of("extract-consumer"), 2u);
    driver_->finish();
    EXPECT_TRUE(stages().empty());
}

TEST_F(ConsumerExtractionCommand, UnreadableRequestsAreRejectedBeforeTheBody) {
    start({{"version", version_step()}, {"extract-consumer", extract_success(2)}});
    const std::string lines[] = {
        R"(run_consumer_extraction {"request":{}})",
        R"(run_consumer_extraction {"request":{"channels":null}})",
        R"(run_consumer_extraction {"request":{"channels":{"sms_ios":1,"sms_android":false,"whatsapp_ios_direct":false,"whatsapp_ios_group":false,"whatsapp_android_export":false}}})",
        R"(run_consumer_extraction {"request":{"contact":"a","contact":"b","channels":{"sms_ios":true,"sms_android":false,"whatsapp_ios_direct":false,"whatsapp_ios_group":false,"whatsapp_android_export":false}}})",
        R"(run_consumer_extraction {"request":[]})",
    };
    for (const auto& line : lines) {
        json answer = json::parse(driver_->call(line));
        EXPECT_TRUE(answer.contains("rejection")) << line << " -> " << answer.dump();
    }
    EXPECT_TRUE(stages().empty());
    EXPECT_EQ(runs_of("version"), 0u);
}

}  // namespace

namespace {

// The real engine on a real Android SMS backup: the stage it writes passes
// every check of the bridge and the registry.
TEST(ConsumerExtractionRealEngine, RegistersAStageFromARealBackup) {
    struct stat st {};
    if (::stat(PV_ENGINE_PATH, &st) != 0) GTEST_SKIP() << "engine not built";
    pv::test::PrivateTempDir dir;
    pv::test::DriverProcess driver(PV_COMMAND_DRIVER_PATH, {"--engine", PV_ENGINE_PATH},
                                   {{"TMPDIR", dir.tmp()}});
    PV_SAMPLE_OR_SKIP(sample, "sms_backup_restore/sms-backup-reader-2/sms_small.xml");
    const std::string backup = sample.string();
    std::string answer = driver.call(
        R"(run_consumer_extraction {"request":{"backup_path":")" + backup +
        R"(","contact":"+15550000004","channels":{"sms_ios":false,"sms_android":true,"whatsapp_ios_direct":false,"whatsapp_ios_group":false,"whatsapp_android_export":false}}})");
    json reply = json::parse(answer)["reply"];
    ASSERT_EQ(reply["ok"], true) << answer;
    EXPECT_GT(reply["message_count"].get<std::uint64_t>(), 0u);
    const std::string stage = reply["bundle_dir"];
    EXPECT_TRUE(pv::is_private_session_workspace(stage));
    EXPECT_TRUE(pv::safe_owned_contents(stage).ok());
    ASSERT_EQ(::lstat((stage + "/extract.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(::lstat((stage + "/consumer_stage.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(reply.contains("diagnostic_source_trace"));
    EXPECT_EQ(driver.call(R"(discard_consumer_stage {"bundleDir":")" + stage + R"("})"),
              R"({"reply":null})");
    EXPECT_NE(::lstat(stage.c_str(), &st), 0);
    driver.finish();
}

}  // namespace
