// The backup encryption operation on its own: how many paths it takes, which
// it refuses before starting anything, and what it sends.
#include "python_runtime/backup_encryption_check.h"

#include <gtest/gtest.h>

#include "fake_engine_support.h"

namespace pv::python_runtime {
namespace {

using K = PythonRuntimeBridgeErrorKind;

nlohmann::json verdict_reply(std::size_t n) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back({{"status", "unencrypted"}});
    return {{"stdout", nlohmann::json({{"ok", true},
                                       {"command", "inspect-ios-backups"},
                                       {"result", {{"backups", list}}},
                                       {"error", nullptr}})
                               .dump() +
                           "\n"}};
}

TEST(InspectionOperation, path_list_bounds_and_forms) {
    test::PrivateTempDir dir;
    const std::string record = dir.root() + "/runs.jsonl";
    const auto executor = test::FakeEngineExecutor(test::write_scenario(
        dir.root(), {{"record", record}, {"inspect-ios-backups", verdict_reply(64)}}));
    const std::vector<std::vector<std::string>> refused = {
        {},
        std::vector<std::string>(65, "/b"),
        {"/a", "   "},
        {"/a", std::string("/b\0c", 4)},
        {"relative"},
        {" /leading-space"},
    };
    for (const auto& paths : refused) {
        const auto result = inspect_ios_backups(paths, executor);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, K::InvalidRequest);
        EXPECT_EQ(result.error().command, RuntimeCommand::InspectIosBackups);
    }
    EXPECT_TRUE(test::read_record(record).empty());

    std::vector<std::string> sixty_four(62, "/same");
    sixty_four.push_back("/trailing-space ");
    sixty_four.push_back("/same");
    const auto result = inspect_ios_backups(sixty_four, executor);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->backups.size(), 64u);
    const auto runs = test::read_record(record);
    ASSERT_EQ(runs.size(), 1u);
    const auto sent = nlohmann::json::parse(runs[0]["stdin"].get<std::string>());
    EXPECT_EQ(sent, (nlohmann::json{{"backup_paths", sixty_four}}));
}

TEST(InspectionOperation, verdict_pairs) {
    struct Case {
        IosBackupEncryptionInspection verdict;
        bool allowed;
    };
    const Case cases[] = {
        {{"unencrypted", std::nullopt}, true},
        {{"unencrypted", ""}, false},
        {{"encrypted", "backup_encrypted"}, true},
        {{"encrypted", std::nullopt}, false},
        {{"unknown", "backup_metadata_missing"}, true},
        {{"unknown", "backup_metadata_invalid"}, true},
        {{"unknown", "backup_metadata_unreadable"}, true},
        {{"unknown", "backup_encrypted"}, false},
        {{"unknown", std::nullopt}, false},
        {{"Encrypted", "backup_encrypted"}, false},
        {{"encrypted ", "backup_encrypted"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowed_encryption_verdict(c.verdict), c.allowed)
            << c.verdict.status << "/" << c.verdict.error_code.value_or("<none>");
    }
}

}  // namespace
}  // namespace pv::python_runtime
