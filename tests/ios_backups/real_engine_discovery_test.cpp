// Discovery with the real engine: backups made here (encrypted, not, without
// Manifest.plist, and with a hostile one) and the sample backup picked as
// the root itself.
#include <gtest/gtest.h>

#include "backup_fixture.h"
#include "third_party_samples.h"

namespace pv::test {
namespace {

std::string manifest_plist(bool encrypted, const std::string& date) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>IsEncrypted</key><" +
           std::string(encrypted ? "true" : "false") + "/><key>Date</key><date>" + date +
           "</date></dict></plist>\n";
}

TEST(RealEngineDiscovery, verdicts_for_three_backups) {
    WorkflowFixture fx;
    const std::string root = fx.path("home/Library/Application Support/MobileSync/Backup");
    make_dirs(root);
    make_backup(root + "/bare", "Info.plist", xml_date("Last Backup Date", "2001-02-03T04:05:06Z"));
    make_backup(root + "/locked", "Manifest.db");
    write_file(root + "/locked/Manifest.plist", manifest_plist(true, "2030-05-06T07:08:09Z"));
    make_backup(root + "/open", "Manifest.db");
    write_file(root + "/open/Manifest.plist", manifest_plist(false, "2029-05-06T07:08:09Z"));
    fx.environment["HOME"] = fx.path("home");
    fx.engine = PV_ENGINE_PATH;

    const auto answer = fx.call("detect_ios_backups", nlohmann::json::object());
    ASSERT_EQ(answer["reply"]["ok"], true) << answer;
    EXPECT_EQ(answer["reply"]["backup_root"], root);
    const auto& backups = answer["reply"]["backups"];
    ASSERT_EQ(backups.size(), 3u) << answer;
    EXPECT_EQ(backups[0]["id"], "locked");
    EXPECT_EQ(backups[0]["encryption_status"], "encrypted");
    EXPECT_EQ(backups[0]["encryption_error_code"], "backup_encrypted");
    EXPECT_EQ(backups[1]["id"], "open");
    EXPECT_EQ(backups[1]["encryption_status"], "unencrypted");
    EXPECT_EQ(backups[1]["encryption_error_code"], nullptr);
    EXPECT_EQ(backups[2]["id"], "bare");
    EXPECT_EQ(backups[2]["encryption_status"], "unknown");
    EXPECT_EQ(backups[2]["encryption_error_code"], "backup_metadata_missing");
    for (const auto& b : backups) EXPECT_EQ(b["encryption_bridge_kind"], nullptr);
    EXPECT_EQ(backups[0]["modified_at_epoch_ms"], 1904281689000ull);
}

TEST(RealEngineDiscovery, a_hostile_manifest_spoils_no_other_verdict) {
    WorkflowFixture fx;
    const std::string root = fx.path("picked");
    make_backup(root + "/open", "Manifest.db");
    write_file(root + "/open/Manifest.plist", manifest_plist(false, "2029-05-06T07:08:09Z"));
    // Nested a million deep: once enough to end the engine without a reply,
    // which cost every backup of the batch its verdict. Its date comes from
    // Info.plist, so only the engine reads the manifest.
    make_backup(root + "/nested", "Info.plist",
                xml_date("Last Backup Date", "2028-01-01T00:00:00Z"));
    std::string nested = "<plist><dict><key>IsEncrypted</key><false/><key>Nest</key>";
    for (int i = 0; i < 1'000'000; ++i) nested += "<array>";
    write_file(root + "/nested/Manifest.plist", nested);
    make_backup(root + "/locked", "Manifest.db");
    write_file(root + "/locked/Manifest.plist", manifest_plist(true, "2027-05-06T07:08:09Z"));
    fx.engine = PV_ENGINE_PATH;

    const auto answer = fx.call("detect_ios_backups_in_root", {{"root", root}});
    ASSERT_EQ(answer["reply"]["ok"], true) << answer;
    const auto& backups = answer["reply"]["backups"];
    ASSERT_EQ(backups.size(), 3u) << answer;
    EXPECT_EQ(backups[0]["id"], "open");
    EXPECT_EQ(backups[0]["encryption_status"], "unencrypted");
    EXPECT_EQ(backups[1]["id"], "nested");
    EXPECT_EQ(backups[1]["encryption_status"], "unknown");
    EXPECT_EQ(backups[1]["encryption_error_code"], "backup_metadata_invalid");
    EXPECT_EQ(backups[2]["id"], "locked");
    EXPECT_EQ(backups[2]["encryption_status"], "encrypted");
    for (const auto& b : backups) EXPECT_EQ(b["encryption_bridge_kind"], nullptr);
}

TEST(RealEngineDiscovery, sample_backup_picked_as_the_root) {
    WorkflowFixture fx;
    fx.engine = PV_ENGINE_PATH;
    PV_SAMPLE_OR_SKIP(sample_dir, "ios/mvt_ios_backup");
    const std::string sample = sample_dir.string();
    const auto answer = fx.call("detect_ios_backups_in_root", {{"root", sample}});
    ASSERT_EQ(answer["reply"]["backups"].size(), 1u) << answer;
    const auto& b = answer["reply"]["backups"][0];
    EXPECT_EQ(b["id"], "mvt_ios_backup");
    EXPECT_EQ(b["path"], sample);
    EXPECT_TRUE(b["modified_at_epoch_ms"].is_number_unsigned());
    EXPECT_EQ(b["encryption_status"], "unknown");
    EXPECT_EQ(b["encryption_error_code"], "backup_metadata_missing");
    EXPECT_EQ(b["encryption_bridge_kind"], nullptr);
}

}  // namespace
}  // namespace pv::test
