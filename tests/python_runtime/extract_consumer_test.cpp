#include "python_runtime/extract_consumer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "common/build_target.h"
#include "fake_engine_support.h"

namespace rt = pv::python_runtime;
using K = rt::PythonRuntimeBridgeErrorKind;
using nlohmann::json;
using rt::RuntimeCommand;

namespace {

const std::string HEX32 = "0123456789abcdef0123456789abcdef";
const std::string WS = "${request:workspace_dir}";

json version_result() {
    return {{"engine_name", "palvatrenook-extract-engine"},
            {"engine_version", "1.0.6"},
            {"python_runtime_version", "native"},
            {"platform", pv::BUILD_TARGET_PLATFORM},
            {"architecture", pv::BUILD_TARGET_ARCHITECTURE}};
}

json version_step(const json& result = version_result()) {
    json reply = {{"ok", true}, {"command", "version"}, {"result", result}};
    return {{"read_stdin", true}, {"stdout", reply.dump() + "\n"}};
}

std::string stage_json(
    const std::string& counts =
        R"("channel_count":1,"conversation_count":1,"message_count":2,"attachment_count":1)",
    const std::string& attachments = "[{}]") {
    return R"({"schema":"palvatrenook_consumer_stage_v1","status":"complete",)" + counts +
           R"(,"attachments":)" + attachments + "}";
}

// The result text with the workspace placeholder; `fields` replaces
// members of the default result.
std::string extract_reply(const json& fields = json::object()) {
    json result = {{"bundle_dir", WS},
                   {"extract_json_path", WS + "/extract.json"},
                   {"stage_json_path", WS + "/consumer_stage.json"},
                   {"channel_count", 1},
                   {"conversation_count", 1},
                   {"message_count", 2},
                   {"attachment_count", 1},
                   {"signature_count", 0},
                   {"bundle_zip_exists", false}};
    for (auto& [k, v] : fields.items()) result[k] = v;
    json reply = {{"ok", true}, {"command", "extract-consumer"}, {"result", result}};
    return reply.dump() + "\n";
}

json extract_step(const std::string& reply = extract_reply(),
                  const std::string& stage = stage_json(), json extra_files = json::array()) {
    json files = {{{"path", WS + "/extract.json"}, {"content", "{}"}},
                  {{"path", WS + "/consumer_stage.json"}, {"content", stage}}};
    for (auto& f : extra_files) files.push_back(f);
    return {{"files", files}, {"stdout", reply}};
}

class ExtractConsumerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        rt::reset_runtime_ready_for_test();
        stage_ = dir_.tmp() + "/palvatrenook-consumer-" + HEX32;
        ::mkdir(stage_.c_str(), 0700);
    }

    rt::ExtractConsumerRuntimeRequest request() const {
        rt::ExtractConsumerRuntimeRequest r;
        r.backup_path = "/backups/phone";
        r.channels = {"sms_ios"};
        r.workspace_dir = stage_;
        return r;
    }

    pv::Result<rt::ExtractConsumerRuntimeResult, rt::PythonRuntimeBridgeError> run(
        const json& version, const json& extract,
        std::optional<rt::ExtractConsumerRuntimeRequest> req = std::nullopt) {
        json scenario = {
            {"version", version}, {"extract-consumer", extract}, {"record", record_path()}};
        pv::test::FakeEngineExecutor executor(pv::test::write_scenario(dir_.root(), scenario));
        return rt::extract_consumer(req ? *req : request(), executor);
    }

    std::string record_path() const { return dir_.root() + "/record.jsonl"; }
    std::vector<json> runs() const { return pv::test::read_record(record_path()); }
    std::size_t runs_of(const std::string& command) const {
        std::size_t n = 0;
        for (const auto& r : runs()) n += r["argv"][1] == command ? 1 : 0;
        return n;
    }

    pv::test::PrivateTempDir dir_;
    std::string stage_;
};

TEST_F(ExtractConsumerTest, RequestChecks) {
    auto base = [&] { return request(); };
    struct Case {
        const char* name;
        std::function<void(rt::ExtractConsumerRuntimeRequest&)> change;
        bool accepted;
    };
    const Case cases[] = {
        {"plain", [](auto&) {}, true},
        {"whatsapp android alone without backup",
         [](auto& r) {
             r.channels = {"whatsapp_android"};
             r.backup_path.reset();
             r.whatsapp_android_exports = {"/x/chat.txt"};
         },
         true},
        {"whatsapp android alone with a blank backup",
         [](auto& r) {
             r.channels = {"whatsapp_android"};
             r.backup_path = "   ";
             r.whatsapp_android_exports = {"/x/chat.txt"};
         },
         false},
        {"two channels without backup",
         [](auto& r) {
             r.channels = {"sms_ios", "whatsapp_ios"};
             r.backup_path.reset();
         },
         false},
        {"two channels with backup",
         [](auto& r) {
             r.channels = {"sms_ios", "whatsapp_ios"};
         },
         true},
        {"repeated channel",
         [](auto& r) {
             r.channels = {"sms_ios", "sms_ios"};
         },
         false},
        {"interface flag name", [](auto& r) { r.channels = {"whatsapp_ios_direct"}; }, false},
        {"no channel", [](auto& r) { r.channels = {}; }, false},
        {"capitals", [](auto& r) { r.channels = {"SMS_IOS"}; }, false},
        {"empty contact", [](auto& r) { r.contact = ""; }, true},
        {"contact with NUL", [](auto& r) { r.contact = std::string("+1\0", 3); }, false},
        {"end with NUL", [](auto& r) { r.end = std::string("\0", 1); }, false},
        {"scope object", [](auto& r) { r.requested_scope = pv::strict_json::parse("{}").value(); },
         true},
        {"scope array", [](auto& r) { r.requested_scope = pv::strict_json::parse("[]").value(); },
         false},
        {"scope text", [](auto& r) { r.requested_scope = pv::strict_json::parse("\"x\"").value(); },
         false},
        {"exports without the channel", [](auto& r) { r.whatsapp_android_exports = {"/a"}; },
         false},
        {"channel without exports",
         [](auto& r) {
             r.channels = {"sms_ios", "whatsapp_android"};
         },
         false},
        {"tz without the channel", [](auto& r) { r.whatsapp_android_export_tz = "Europe/Paris"; },
         false},
        {"self names",
         [](auto& r) {
             r.channels = {"whatsapp_android"};
             r.whatsapp_android_exports = {"/a", "/b"};
             r.whatsapp_android_self_names =
                 std::vector<std::optional<std::string>>{std::nullopt, std::string("Me")};
         },
         true},
        {"self name blank",
         [](auto& r) {
             r.channels = {"whatsapp_android"};
             r.whatsapp_android_exports = {"/a"};
             r.whatsapp_android_self_names =
                 std::vector<std::optional<std::string>>{std::string(" ")};
         },
         false},
        {"self names one short",
         [](auto& r) {
             r.channels = {"whatsapp_android"};
             r.whatsapp_android_exports = {"/a", "/b"};
             r.whatsapp_android_self_names =
                 std::vector<std::optional<std::string>>{std::string("Me")};
         },
         false},
        {"blank export",
         [](auto& r) {
             r.channels = {"whatsapp_android"};
             r.whatsapp_android_exports = {"\t"};
         },
         false},
        {"empty workspace", [](auto& r) { r.workspace_dir = ""; }, false},
        {"upper-case stage digits",
         [&](auto& r) {
             std::string upper =
                 dir_.tmp() + "/palvatrenook-consumer-0123456789ABCDEF0123456789ABCDEF";
             ::mkdir(upper.c_str(), 0700);
             r.workspace_dir = upper;
         },
         false},
        {"missing stage",
         [&](auto& r) {
             r.workspace_dir = dir_.tmp() + "/palvatrenook-consumer-" + std::string(32, 'f');
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = base();
        c.change(r);
        EXPECT_EQ(rt::validate_extract_consumer_request(r), c.accepted);
    }
}

TEST_F(ExtractConsumerTest, RefusedRequestStartsNothing) {
    auto req = request();
    req.channels = {};
    auto r = run(version_step(), extract_step(), req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::InvalidRequest);
    EXPECT_EQ(r.error().command, RuntimeCommand::ExtractConsumer);
    EXPECT_TRUE(runs().empty());
    // The handshake flag was left alone: the next good call runs "version".
    ASSERT_TRUE(run(version_step(), extract_step()).ok());
    EXPECT_EQ(runs_of("version"), 1u);
}

TEST_F(ExtractConsumerTest, SuccessWritesTheRequestInKeyOrder) {
    auto req = request();
    req.contact = "+15550100";
    req.start = "2024-01-01";
    req.include_group_chats = true;
    req.requested_scope =
        pv::strict_json::parse(
            R"({"source":"ios","contact":{"z":1,"a":2},"schema_version":"1.0.0"})")
            .value();
    auto r = run(version_step(), extract_step(), req);
    ASSERT_TRUE(r.ok()) << rt::bridge_error_code(r.error().kind);
    EXPECT_EQ(r->message_count, 2u);
    EXPECT_EQ(r->bundle_dir, stage_);
    auto lines = runs();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["argv"][1], "version");
    EXPECT_EQ(lines[0]["stdin"], "");
    EXPECT_EQ(
        lines[1]["stdin"],
        R"({"backup_path":"/backups/phone","channels":["sms_ios"],"contact":"+15550100","start":"2024-01-01","include_direct_chats":false,"include_group_chats":true,"requested_scope":{"contact":{"a":2,"z":1},"schema_version":"1.0.0","source":"ios"},"whatsapp_android_exports":[],"workspace_dir":")" +
            stage_ + R"("})");
}

TEST_F(ExtractConsumerTest, VersionHandshakeChecks) {
    auto with = [](const char* key, json value) {
        json r = version_result();
        r[key] = value;
        return version_step(r);
    };
    auto raw = [](const std::string& out, int exit_code = 0) {
        return json{{"stdout", out}, {"exit_code", exit_code}};
    };
    json extra = version_result();
    extra["extra"] = "x";
    struct Case {
        const char* name;
        json step;
        std::optional<K> kind;
        int exit_code = -1;
    };
    const Case cases[] = {
        {"good", version_step(), std::nullopt},
        {"name in capitals", with("engine_name", "Palvatrenook-extract-engine"),
         K::RuntimeProtocolMismatch},
        {"platform in capitals", with("platform", "LINUX"), K::RuntimeProtocolMismatch},
        {"another architecture", with("architecture", "riscv64"), K::RuntimeProtocolMismatch},
        {"version of 129 bytes", with("engine_version", std::string(129, '1')),
         K::RuntimeProtocolMismatch},
        {"version of 128 bytes", with("engine_version", std::string(128, '1')), std::nullopt},
        {"version with a tab", with("python_runtime_version", "1\t2"), K::RuntimeProtocolMismatch},
        {"version blank", with("engine_version", "  "), K::RuntimeProtocolMismatch},
        {"version with outer spaces", with("engine_version", " 1.0 "), std::nullopt},
        {"extra key", version_step(extra), K::RuntimeOutputInvalid},
        {"engine failure",
         raw(R"({"ok":false,"command":"version","error":{"code":"x","message":"m","retryable":false}})"
             "\n",
             3),
         K::RuntimeUnavailable, 3},
        {"nothing written, exit 1", json{{"stderr", "crash"}, {"exit_code", 1}},
         K::RuntimeUnavailable, 1},
        {"killed without output", json{{"signal", SIGKILL}}, K::RuntimeUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt::reset_runtime_ready_for_test();
        ::unlink(record_path().c_str());
        auto r = run(c.step, extract_step());
        if (!c.kind) {
            EXPECT_TRUE(r.ok()) << rt::bridge_error_code(r.error().kind);
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, *c.kind);
        EXPECT_EQ(r.error().command, RuntimeCommand::Version);
        EXPECT_FALSE(r.error().runtime_error.has_value());
        EXPECT_EQ(r.error().exit_code.has_value(), c.exit_code >= 0);
        if (c.exit_code >= 0 && r.error().exit_code) {
            EXPECT_EQ(*r.error().exit_code, c.exit_code);
        }
        EXPECT_EQ(runs_of("extract-consumer"), 0u);
    }
}

TEST_F(ExtractConsumerTest, HandshakeRunsUntilOnePasses) {
    json bad = version_result();
    bad["platform"] = "other";
    json versions = json::array({version_step(bad), version_step()});
    EXPECT_FALSE(run(versions, extract_step()).ok());
    EXPECT_TRUE(run(versions, extract_step()).ok());
    EXPECT_TRUE(run(versions, extract_step()).ok());
    EXPECT_EQ(runs_of("version"), 2u);
    EXPECT_EQ(runs_of("extract-consumer"), 2u);
}

TEST_F(ExtractConsumerTest, PoisonedHandshakeLockIsUnavailable) {
    rt::poison_runtime_ready_lock_for_test();
    auto r = run(version_step(), extract_step());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::RuntimeUnavailable);
    EXPECT_EQ(r.error().command, RuntimeCommand::Version);
    EXPECT_TRUE(runs().empty());
}

TEST_F(ExtractConsumerTest, ConcurrentExtractionsShareOneHandshake) {
    std::string second = dir_.tmp() + "/palvatrenook-consumer-" + std::string(32, 'e');
    ::mkdir(second.c_str(), 0700);
    json scenario = {{"version", json{{"delay_ms", 300}, {"stdout", version_step()["stdout"]}}},
                     {"extract-consumer", extract_step()},
                     {"record", record_path()}};
    pv::test::FakeEngineExecutor executor(pv::test::write_scenario(dir_.root(), scenario));
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (const auto& ws : {stage_, second}) {
        threads.emplace_back([&, ws] {
            auto req = request();
            req.workspace_dir = ws;
            if (rt::extract_consumer(req, executor).ok()) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 2);
    EXPECT_EQ(runs_of("version"), 1u);
}

TEST_F(ExtractConsumerTest, ReplyChecksAgainstTheStage) {
    std::string other = dir_.tmp() + "/palvatrenook-consumer-" + std::string(32, 'd');
    ::mkdir(other.c_str(), 0700);
    std::ofstream(other + "/extract.json") << "{}";
    std::ofstream(other + "/consumer_stage.json") << stage_json();
    std::string link = dir_.tmp() + "/palvatrenook-consumer-" + std::string(32, 'c');
    ASSERT_EQ(::symlink(stage_.c_str(), link.c_str()), 0);
    std::string bare = dir_.tmp() + "/palvatrenook-consumer-";
    ::mkdir(bare.c_str(), 0700);

    const std::string counts2 =
        R"("channel_count":2.0,"conversation_count":1,"message_count":2,"attachment_count":1)";
    struct Case {
        const char* name;
        json step;
        bool accepted;
    };
    const Case cases[] = {
        {"good", extract_step(), true},
        {"doubled slash in extract path",
         extract_step(extract_reply({{"extract_json_path", WS + "//extract.json"}})), true},
        {"trailing slash on bundle_dir", extract_step(extract_reply({{"bundle_dir", WS + "/"}})),
         true},
        {"extra stage members ignored",
         extract_step(
             extract_reply(),
             R"({"extra":[1,2],"schema":"palvatrenook_consumer_stage_v1","status":"complete","channel_count":1,"conversation_count":1,"message_count":2,"attachment_count":1,"attachments":[{}]})"),
         true},
        {"name is only the prefix", extract_step(extract_reply({{"bundle_dir", bare}})), false},
        {"link to a valid stage",
         extract_step(extract_reply({{"bundle_dir", link},
                                     {"extract_json_path", link + "/extract.json"},
                                     {"stage_json_path", link + "/consumer_stage.json"}})),
         false},
        {"another valid stage",
         extract_step(extract_reply({{"bundle_dir", other},
                                     {"extract_json_path", other + "/extract.json"},
                                     {"stage_json_path", other + "/consumer_stage.json"}})),
         false},
        {"relative bundle_dir",
         extract_step(extract_reply({{"bundle_dir", "palvatrenook-consumer-x"}})), false},
        {"signature_count 1", extract_step(extract_reply({{"signature_count", 1}})), false},
        {"bundle zip exists", extract_step(extract_reply({{"bundle_zip_exists", true}})), false},
        {"channel_count 0",
         extract_step(
             extract_reply({{"channel_count", 0}}),
             stage_json(
                 R"("channel_count":0,"conversation_count":1,"message_count":2,"attachment_count":1)")),
         false},
        {"manifest present",
         extract_step(extract_reply(), stage_json(),
                      json::array({{{"path", WS + "/bundle_manifest.json"}, {"content", "{}"}}})),
         false},
        {"dangling manifest link",
         extract_step(
             extract_reply(), stage_json(),
             json::array({{{"path", WS + "/bundle_manifest.json"}, {"symlink", "/nowhere"}}})),
         false},
        {"count written 2.0",
         extract_step(extract_reply({{"channel_count", 2}}), stage_json(counts2)), false},
        {"stage is an array", extract_step(extract_reply(), "[" + stage_json() + "]"), false},
        {"one attachment fewer",
         extract_step(
             extract_reply(),
             stage_json(
                 R"("channel_count":1,"conversation_count":1,"message_count":2,"attachment_count":1)",
                 "[]")),
         false},
        {"status not complete",
         extract_step(
             extract_reply(),
             R"({"schema":"palvatrenook_consumer_stage_v1","status":"partial","channel_count":1,"conversation_count":1,"message_count":2,"attachment_count":1,"attachments":[{}]})"),
         false},
        {"wrong extract path",
         extract_step(extract_reply({{"extract_json_path", WS + "/other.json"}})), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(stage_);
        ::mkdir(stage_.c_str(), 0700);
        auto r = run(version_step(), c.step);
        EXPECT_EQ(r.ok(), c.accepted);
        if (!r.ok()) {
            EXPECT_EQ(r.error().kind, K::RuntimeProtocolMismatch);
            EXPECT_EQ(r.error().command, RuntimeCommand::ExtractConsumer);
            EXPECT_FALSE(r.error().exit_code.has_value());
            EXPECT_FALSE(r.error().runtime_error.has_value());
        }
    }
}

TEST_F(ExtractConsumerTest, EngineFailureCarriesItsErrorAndTrace) {
    json step = {
        {"exit_code", 4},
        {"stdout",
         R"({"ok":false,"command":"extract-consumer","error":{"code":"backup_encrypted","message":"Encrypted.","retryable":false,"consumer_diagnostics":{"schema":"palvatrenook_consumer_diagnostics_v1","source_checks":{"source_input_validated":"failed"},"history":[]}}})"
         "\n"}};
    auto r = run(version_step(), step);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::RuntimeExtractFailed);
    EXPECT_EQ(r.error().exit_code, 4);
    ASSERT_TRUE(r.error().runtime_error.has_value());
    EXPECT_EQ(r.error().runtime_error->code, "backup_encrypted");
    EXPECT_TRUE(r.error().runtime_error->consumer_diagnostics.has_value());
}

}  // namespace
