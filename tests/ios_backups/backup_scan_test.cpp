// Scanning a folder: which entries are backups, the newest-first order, and
// the encryption check in chunks of 64.
#include <gtest/gtest.h>

#include "backup_fixture.h"
#include "ios_backups/ios_backup_commands.h"
#include "ios_backups/ios_backup_detection.h"

namespace pv::ios_backups {
namespace {

using test::make_backup;
using test::make_dirs;
using test::WorkflowFixture;
using test::write_file;

std::vector<std::string> ids(const IosBackupDetectionResponse& d) {
    std::vector<std::string> out;
    for (const auto& b : d.backups) out.push_back(b.id);
    return out;
}

IosBackupInfo dated(std::string id, std::optional<std::uint64_t> ms) {
    IosBackupInfo info;
    info.id = std::move(id);
    info.path = "/b/" + info.id;
    info.modified_at_epoch_ms = ms;
    return info;
}

TEST(BackupScan, order_is_newest_first_undated_last_and_stable) {
    std::vector<IosBackupInfo> backups = {dated("five", 5), dated("none1", std::nullopt),
                                          dated("nine", 9), dated("five-b", 5),
                                          dated("none2", std::nullopt)};
    order_backups_newest_first(backups);
    std::vector<std::string> order;
    for (const auto& b : backups) order.push_back(b.id);
    EXPECT_EQ(order, (std::vector<std::string>{"nine", "five", "five-b", "none1", "none2"}));
}

TEST(BackupScan, entries_that_are_backups) {
    WorkflowFixture fx;
    const std::string root = fx.path("Backup");
    make_backup(root + "/with-db", "Manifest.db");
    make_backup(root + "/with-manifest", "Manifest.plist", test::binary_date("Date", 2));
    make_backup(root + "/with-info", "Info.plist",
                test::xml_date("Last Backup Date", "1970-01-01T00:00:03Z"));
    make_dirs(root + "/empty-folder");
    make_dirs(root + "/marker-is-folder/Manifest.db");
    write_file(root + "/a-file", "x");
    make_backup(fx.path("elsewhere/linked"), "Manifest.db");
    test::make_symlink(fx.path("elsewhere/linked"), root + "/link-to-backup");
    make_dirs(root + "/marker-link");
    write_file(fx.path("real-db"), "");
    test::make_symlink(fx.path("real-db"), root + "/marker-link/Manifest.db");
    make_backup(root + "/bad-\xff-name", "Manifest.db");
    test::set_mtime(root + "/with-db", 1);
    test::set_mtime(fx.path("elsewhere/linked"), 4);
    test::set_mtime(root + "/marker-link", 5);

    const auto d = detect_ios_backups_in_root_path(root);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.backup_root, root);
    EXPECT_EQ(ids(d), (std::vector<std::string>{"marker-link", "link-to-backup", "with-info",
                                                "with-manifest", "with-db"}));
    for (const auto& b : d.backups) {
        EXPECT_EQ(b.path, root + "/" + b.id);
        EXPECT_TRUE(b.manifest_exists);
        EXPECT_EQ(b.encryption_status, "unknown");
        EXPECT_EQ(b.encryption_error_code, "backup_validation_unavailable");
        EXPECT_EQ(b.encryption_bridge_kind, std::nullopt);
    }
}

TEST(BackupScan, folder_that_is_itself_a_backup_is_the_only_one) {
    WorkflowFixture fx;
    const std::string root = make_backup(fx.path("picked"), "Info.plist", "not a plist");
    make_backup(root + "/inner", "Manifest.db");
    const auto d = detect_ios_backups_in_root_path(root + "/");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(ids(d), std::vector<std::string>{"picked"});
    EXPECT_EQ(d.backups[0].path, root + "/");
}

TEST(BackupScan, unusable_roots) {
    WorkflowFixture fx;
    write_file(fx.path("file"), "x");
    make_dirs(fx.path("locked"));
    ::chmod(fx.path("locked").c_str(), 0);
    const auto missing = detect_ios_backups_in_root_path(fx.path("missing"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, kBackupFolderUnavailable);
    EXPECT_EQ(missing.backup_root, fx.path("missing"));
    const auto file = detect_ios_backups_in_root_path(fx.path("file"));
    EXPECT_EQ(file.error, kBackupFolderUnavailable);
    if (::geteuid() != 0) {
        const auto locked = detect_ios_backups_in_root_path(fx.path("locked"));
        EXPECT_FALSE(locked.ok);
        EXPECT_EQ(locked.error, kBackupFolderUnreadable);
    }
    const auto lossy = detect_ios_backups_in_root_path(fx.path("missing-\xff"));
    EXPECT_EQ(lossy.backup_root, fx.path("missing-\xef\xbf\xbd"));
}

IosBackupDetectionResponse many_backups(std::size_t n) {
    IosBackupDetectionResponse d;
    for (std::size_t i = 0; i < n; ++i) d.backups.push_back(dated("b" + std::to_string(i), n - i));
    return d;
}

TEST(BackupScan, encryption_in_chunks_of_64) {
    std::vector<std::size_t> calls;
    int call = 0;
    const EncryptionInspector inspector = [&](const std::vector<std::string>& paths)
        -> Result<std::vector<EncryptionVerdict>, std::string> {
        calls.push_back(paths.size());
        if (call++ == 0) return fail(std::string("runtime_timeout"));
        return std::vector<EncryptionVerdict>(paths.size(), {"encrypted", "backup_encrypted"});
    };
    const auto d = inspect_discovered_ios_backups(many_backups(65), inspector);
    EXPECT_EQ(calls, (std::vector<std::size_t>{64, 1}));
    ASSERT_EQ(d.backups.size(), 65u);
    EXPECT_TRUE(d.ok);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(d.backups[i].encryption_status, "unknown");
        EXPECT_EQ(d.backups[i].encryption_error_code, "backup_validation_unavailable");
        EXPECT_EQ(d.backups[i].encryption_bridge_kind, "runtime_timeout");
    }
    EXPECT_EQ(d.backups[64].encryption_status, "encrypted");
    EXPECT_EQ(d.backups[64].encryption_error_code, "backup_encrypted");
    EXPECT_EQ(d.backups[64].encryption_bridge_kind, std::nullopt);
}

TEST(BackupScan, wrong_number_of_verdicts_marks_the_chunk) {
    const EncryptionInspector short_by_one = [](const std::vector<std::string>& paths)
        -> Result<std::vector<EncryptionVerdict>, std::string> {
        return std::vector<EncryptionVerdict>(paths.size() - 1, {"unencrypted", std::nullopt});
    };
    const auto d = inspect_discovered_ios_backups(many_backups(64), short_by_one);
    for (const auto& b : d.backups) {
        EXPECT_EQ(b.encryption_bridge_kind, "runtime_protocol_mismatch");
        EXPECT_EQ(b.encryption_status, "unknown");
    }
}

TEST(BackupScan, nothing_to_check_runs_nothing) {
    int calls = 0;
    const EncryptionInspector counting = [&](const std::vector<std::string>&)
        -> Result<std::vector<EncryptionVerdict>, std::string> {
        ++calls;
        return std::vector<EncryptionVerdict>{};
    };
    inspect_discovered_ios_backups(IosBackupDetectionResponse{}, counting);
    inspect_discovered_ios_backups(detection_failure(kBackupFolderUnavailable, "/x"), counting);
    EXPECT_EQ(calls, 0);
}

TEST(BackupScan, reply_json_keys_in_order) {
    IosBackupDetectionResponse d;
    d.backup_root = "/r";
    d.backups.push_back(dated("a", std::nullopt));
    d.backups.push_back(dated("b", 7));
    d.backups[1].encryption_status = "unencrypted";
    d.backups[1].encryption_error_code.reset();
    EXPECT_EQ(
        ios_backup_detection_json(d),
        R"({"ok":true,"error":null,"backup_root":"/r","backups":[)"
        R"({"id":"a","path":"/b/a","modified_at_epoch_ms":null,"manifest_exists":true,)"
        R"("encryption_status":"unknown","encryption_error_code":"backup_validation_unavailable",)"
        R"("encryption_bridge_kind":null},)"
        R"({"id":"b","path":"/b/b","modified_at_epoch_ms":7,"manifest_exists":true,)"
        R"("encryption_status":"unencrypted","encryption_error_code":null,)"
        R"("encryption_bridge_kind":null}]})");
}

TEST(BackupScan, candidate_roots_follow_the_variables_that_are_set) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"HOME", "APPDATA", "USERPROFILE"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    ::unsetenv("HOME");
    ::setenv("APPDATA", "/roaming", 1);
    ::setenv("USERPROFILE", "", 1);
    const auto roots = candidate_backup_roots();
    for (const auto& s : saved) {
        if (s.value) {
            ::setenv(s.name, s.value->c_str(), 1);
        } else {
            ::unsetenv(s.name);
        }
    }
    EXPECT_EQ(roots, (std::vector<std::string>{"/roaming/Apple Computer/MobileSync/Backup",
                                               "/Apple/MobileSync/Backup"}));
}

}  // namespace
}  // namespace pv::ios_backups
