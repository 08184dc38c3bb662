#include "updates/update_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "fake_host_platform.h"
#include "loopback_https_server.h"
#include "test_archive.h"
#include "test_signing.h"
#include "update_install_gate/update_workflow_leases.h"
#include "updates/release_manifest.h"

namespace pv::updates {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* kFeedPath = "/vandrel/stable/latest.json";
const char* kFeedUrl = "https://downloads.palvatrenook.invalid/vandrel/stable/latest.json";
const char* kArchiveUrl = "https://downloads.palvatrenook.invalid/releases/app-1.0.7.tar.gz";

class UpdateCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new test::LoopbackHttpsServer();
        key_ = new test::SodiumMinisignKey();
    }
    static void TearDownTestSuite() {
        delete server_;
        delete key_;
    }
    void SetUp() override {
        server_->point_clients_here();
        server_->clear_requests();
        server_->set_routes(json::object());
        platform_.updater = json{{"allowDowngrades", false},
                                 {"endpoints", json::array({kFeedUrl})},
                                 {"pubkey", key_->public_key_base64()},
                                 {"requireSignedVersion", true}};
        root_ = test::make_temp_dir("pv-update-commands-");
        bundle_ = root_ + "/Palvatrenook";
        fs::create_directories(bundle_);
        test::write_file(bundle_ + "/palvatrenook", "old host");
        archive_ = test::make_tar_gz(test::runnable_bundle_entries("Palvatrenook", "new"));
        test::write_file(server_->dir() + "/archive.tar.gz", archive_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static json feed(const std::string& version, const std::string& url, const std::string& sig) {
        return json{
            {"version", version},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{running_platform_keys()[0], {{"url", url}, {"signature", sig}}}}}};
    }
    void serve(const json& manifest, int status = 200, int archive_delay_ms = 0,
               int archive_status = 200) {
        server_->set_routes({{kFeedPath, {{"status", status}, {"body", manifest.dump()}}},
                             {"/releases/app-1.0.7.tar.gz",
                              {{"status", archive_status},
                               {"bodyFile", server_->dir() + "/archive.tar.gz"},
                               {"delayMs", archive_delay_ms}}}});
    }
    std::string signature(const std::string& comment = "timestamp:1\tversion:1.0.7") const {
        return test::base64(key_->sign(archive_, comment, true));
    }
    CommandOutcome check() { return check_palvatrenook_update(platform_); }
    CommandOutcome install(const std::string& version) {
        return install_palvatrenook_update_into(platform_, version, gate_, bundle_);
    }
    static std::string rejection(const CommandOutcome& outcome) {
        if (outcome.kind != CommandOutcome::Kind::Rejection)
            return "<not a rejection: " + outcome.json + ">";
        return json::parse(outcome.json).get<std::string>();
    }
    bool gate_free() const { return static_cast<bool>(gate_.try_begin_operation()); }

    static test::LoopbackHttpsServer* server_;
    static test::SodiumMinisignKey* key_;
    test::FakeHostPlatform platform_;
    UpdateInstallGate gate_;
    std::string root_, bundle_, archive_;
};
test::LoopbackHttpsServer* UpdateCommands::server_ = nullptr;
test::SodiumMinisignKey* UpdateCommands::key_ = nullptr;

TEST_F(UpdateCommands, CheckAnswersFromTheFeed) {
    struct Case {
        const char* name;
        json manifest;
        int status;
        std::string expected;  // the reply JSON or the rejection code
    };
    const std::string sig = signature();
    json no_entry = {
        {"version", "1.0.7"},
        {"platforms", {{"darwin-aarch64-app", {{"url", kArchiveUrl}, {"signature", sig}}}}}};
    json old_no_entry = no_entry;
    old_no_entry["version"] = "1.0.5";
    json bad_date = feed("1.0.7", kArchiveUrl, sig);
    bad_date["pub_date"] = "1 December";
    const std::vector<Case> cases = {
        {"newer", feed("1.0.7", kArchiveUrl, sig), 200,
         R"({"status":"available","version":"1.0.7"})"},
        {"leading v", feed("v1.0.7", kArchiveUrl, sig), 200,
         R"({"status":"available","version":"1.0.7"})"},
        {"newer pre-release", feed("1.0.7-beta.1", kArchiveUrl, sig), 200,
         R"({"status":"available","version":"1.0.7-beta.1"})"},
        {"same version", feed("1.0.6", kArchiveUrl, sig), 200,
         R"({"status":"up_to_date","version":null})"},
        {"older pre-release", feed("1.0.6-beta.1", kArchiveUrl, sig), 200,
         R"({"status":"up_to_date","version":null})"},
        {"older", feed("1.0.5", kArchiveUrl, sig), 200,
         R"({"status":"up_to_date","version":null})"},
        {"204", json::object(), 204, R"({"status":"up_to_date","version":null})"},
        {"500", feed("1.0.7", kArchiveUrl, sig), 500, "update_check_failed"},
        {"404", feed("1.0.7", kArchiveUrl, sig), 404, "update_check_failed"},
        {"invalid pub_date", bad_date, 200, "update_check_failed"},
        {"newer without this platform", no_entry, 200, "update_check_failed"},
        {"older without this platform", old_no_entry, 200,
         R"({"status":"up_to_date","version":null})"},
        {"not a manifest", json::array(), 200, "update_check_failed"},
    };
    for (const auto& c : cases) {
        serve(c.manifest, c.status);
        const CommandOutcome outcome = check();
        if (outcome.kind == CommandOutcome::Kind::Reply) {
            EXPECT_EQ(outcome.json, c.expected) << c.name;
        } else {
            EXPECT_EQ(rejection(outcome), c.expected) << c.name;
        }
    }
    const auto requests = server_->requests();
    ASSERT_FALSE(requests.empty());
    const auto& headers = requests[0]["headers"];
    bool accept_json = false;
    for (size_t i = 0; i + 1 < headers.size(); i += 2) {
        accept_json |= headers[i] == "Accept" && headers[i + 1] == "application/json";
    }
    EXPECT_TRUE(accept_json);
}

TEST_F(UpdateCommands, CheckFollowsHttpsRedirectsOnly) {
    const std::string sig = signature();
    server_->set_routes(
        {{kFeedPath,
          {{"status", 302},
           {"headers", {{"Location", "https://downloads.palvatrenook.invalid/moved.json"}}}}},
         {"/moved.json", {{"status", 200}, {"body", feed("1.0.7", kArchiveUrl, sig).dump()}}}});
    EXPECT_EQ(check().json, R"({"status":"available","version":"1.0.7"})");
    server_->set_routes(
        {{kFeedPath,
          {{"status", 302},
           {"headers", {{"Location", "http://downloads.palvatrenook.invalid/moved.json"}}}}}});
    EXPECT_EQ(rejection(check()), "update_check_failed");
}

TEST_F(UpdateCommands, AnUntrustedServerCertificateFailsTheCheck) {
    serve(feed("1.0.7", kArchiveUrl, signature()));
    ::unsetenv("PV_TEST_HTTPS_CA_FILE");  // the system roots do not know the test CA
    EXPECT_EQ(rejection(check()), "update_check_failed");
    EXPECT_EQ(rejection(install("1.0.7")), "update_check_failed");
    EXPECT_TRUE(gate_free());
}

TEST_F(UpdateCommands, CheckWithoutAFeedContactsNothing) {
    platform_.updater->at("endpoints") = json::array();
    EXPECT_EQ(check().json, R"({"status":"not_configured","version":null})");
    EXPECT_EQ(rejection(install("1.0.7")), "update_not_configured");
    EXPECT_TRUE(server_->requests().empty());
    platform_.updater.reset();
    EXPECT_EQ(rejection(check()), "update_security_configuration_invalid");
    EXPECT_EQ(rejection(install("1.0.7")), "update_security_configuration_invalid");
    platform_.updater = json{{"allowDowngrades", false},
                             {"endpoints", json::array({"https://"})},
                             {"pubkey", "x"},
                             {"requireSignedVersion", true}};
    EXPECT_EQ(rejection(check()), "update_check_unavailable");
    platform_.updater->at("endpoints") = json::array({"https:///vandrel/stable/latest.json"});
    EXPECT_EQ(rejection(check()), "update_check_unavailable");
    EXPECT_EQ(rejection(install("1.0.7")), "update_check_unavailable");
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(gate_free());
}

TEST_F(UpdateCommands, InstallRefusesAVersionArgumentOutOfForm) {
    platform_.updater->at("endpoints") = json::array();  // so a passing argument stops next
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "update_version_invalid"},
        {std::string(65, '1'), "update_version_invalid"},
        {" 1.0.7", "update_version_invalid"},
        {"1.0.7\n", "update_version_invalid"},
        {"1.0.7\u00a0", "update_version_invalid"},
        {std::string(64, '1'), "update_not_configured"},
        {"1.0.7", "update_not_configured"},
    };
    for (const auto& [version, code] : cases)
        EXPECT_EQ(rejection(install(version)), code) << version;
}

TEST_F(UpdateCommands, InstallCodesLeaveTheGateFreeAndTheBundleAsItWas) {
    const std::string sig = signature();
    struct Case {
        const char* name;
        json manifest;
        int feed_status;
        int archive_status;
        std::string expected_version;
        std::string code;
    };
    json no_entry = {{"version", "1.0.7"}, {"platforms", json::object()}};
    const std::vector<Case> cases = {
        {"204", json::object(), 204, 200, "1.0.7", "update_not_available"},
        {"204 again", json::object(), 204, 200, "1.0.7", "update_not_available"},
        {"older", feed("1.0.6", kArchiveUrl, sig), 200, 200, "1.0.6", "update_not_available"},
        {"500", json::object(), 500, 200, "1.0.7", "update_check_failed"},
        {"no platform entry", no_entry, 200, 200, "1.0.7", "update_check_failed"},
        {"newer release since the check", feed("1.0.8", kArchiveUrl, sig), 200, 200, "1.0.7",
         "update_version_changed"},
        {"expected with a leading v", feed("v1.0.7", kArchiveUrl, sig), 200, 200, "v1.0.7",
         "update_version_changed"},
        {"http download", feed("1.0.7", "http://downloads.palvatrenook.invalid/a.tar.gz", sig), 200,
         200, "1.0.7", "update_download_url_insecure"},
        {"download fails", feed("1.0.7", kArchiveUrl, sig), 200, 500, "1.0.7",
         "update_install_failed"},
        {"bad signature",
         feed("1.0.7", kArchiveUrl, test::base64(key_->sign("other", "version:1.0.7", true))), 200,
         200, "1.0.7", "update_install_failed"},
        {"no version item", feed("1.0.7", kArchiveUrl, signature("timestamp:1\tfile:a")), 200, 200,
         "1.0.7", "update_install_failed"},
        {"another signed version", feed("1.0.7", kArchiveUrl, signature("version:1.0.8")), 200, 200,
         "1.0.7", "update_install_failed"},
        {"signature not Base64", feed("1.0.7", kArchiveUrl, "%%%"), 200, 200, "1.0.7",
         "update_install_failed"},
    };
    for (const auto& c : cases) {
        serve(c.manifest, c.feed_status, 0, c.archive_status);
        EXPECT_EQ(rejection(install(c.expected_version)), c.code) << c.name;
        EXPECT_TRUE(gate_free()) << c.name;
        EXPECT_EQ(test::read_file(bundle_ + "/palvatrenook"), "old host") << c.name;
    }
    EXPECT_EQ(platform_.restarts, 0);
}

TEST_F(UpdateCommands, InstallRespectsTheGate) {
    serve(feed("1.0.7", kArchiveUrl, signature()));
    {
        UpdateWorkflowLeases leases(gate_);
        auto lease = leases.begin();
        ASSERT_TRUE(lease);
        EXPECT_EQ(rejection(install("1.0.7")), "update_work_in_progress");
        ASSERT_TRUE(leases.finish(*lease));
    }
    {
        auto reserved = gate_.try_reserve_installation();
        ASSERT_TRUE(reserved);
        EXPECT_EQ(rejection(install("1.0.7")), "update_install_in_progress");
        // The check takes no permit and is answered normally meanwhile.
        EXPECT_EQ(check().json, R"({"status":"available","version":"1.0.7"})");
    }
    UpdateInstallGate poisoned;
    poisoned.poison_lock_for_test();
    EXPECT_EQ(rejection(install_palvatrenook_update_into(platform_, "1.0.7", poisoned, bundle_)),
              "update_gate_unavailable");
    EXPECT_EQ(test::read_file(bundle_ + "/palvatrenook"), "old host");
}

TEST_F(UpdateCommands, ASuccessfulInstallSwapsRestartsAndKeepsTheGate) {
    // The download is slowed so that a second install arrives while the first
    // holds the gate.
    serve(feed("1.0.7", kArchiveUrl, signature()), 200, 1500);
    auto first = std::async(std::launch::async, [&] { return install("1.0.7"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(rejection(install("1.0.7")), "update_install_in_progress");
    EXPECT_FALSE(gate_free());
    const CommandOutcome outcome = first.get();
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::NoAnswer) << outcome.json;
    EXPECT_EQ(platform_.restarts, 1);
    EXPECT_NE(test::read_file(bundle_ + "/palvatrenook").find("new"), std::string::npos);
    // The permit is kept until the process ends.
    auto operation = gate_.try_begin_operation();
    ASSERT_FALSE(operation);
    EXPECT_EQ(operation.error(), UpdateGateError::InstallationReserved);
    // Nothing is left beside the bundle.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Palvatrenook"});
}

}  // namespace
}  // namespace pv::updates
