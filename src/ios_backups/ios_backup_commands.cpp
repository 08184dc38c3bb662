#include "ios_backups/ios_backup_commands.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/paths.h"
#include "common/unicode_text.h"
#include "python_runtime/backup_encryption_check.h"

namespace pv::ios_backups {
namespace {

std::string below(std::string root, std::initializer_list<const char*> parts) {
    for (const char* part : parts) root = paths::join(root, part);
    return root;
}

}  // namespace

std::vector<std::string> candidate_backup_roots() {
    std::vector<std::string> roots;
    if (const char* home = std::getenv("HOME")) {
        roots.push_back(below(home, {"Library", "Application Support", "MobileSync", "Backup"}));
    }
    if (const char* appdata = std::getenv("APPDATA")) {
        roots.push_back(below(appdata, {"Apple Computer", "MobileSync", "Backup"}));
    }
    if (const char* profile = std::getenv("USERPROFILE")) {
        roots.push_back(below(profile, {"Apple", "MobileSync", "Backup"}));
    }
    return roots;
}

EncryptionInspector engine_encryption_inspector() {
    return [](const std::vector<std::string>& backup_paths)
               -> Result<std::vector<EncryptionVerdict>, std::string> {
        auto result = python_runtime::inspect_ios_backups(backup_paths);
        if (!result) {
            return fail(std::string(python_runtime::bridge_error_code(result.error().kind)));
        }
        std::vector<EncryptionVerdict> verdicts;
        for (auto& entry : result->backups) {
            verdicts.push_back({std::move(entry.status), std::move(entry.error_code)});
        }
        return verdicts;
    };
}

IosBackupDetectionResponse detect_standard_ios_backups(const UpdateInstallGate& gate,
                                                       const EncryptionInspector& inspect) {
    auto permit = gate.try_begin_operation();
    if (!permit) return detection_failure(kBackupUpdateInstalling, std::nullopt);
    for (const auto& root : candidate_backup_roots()) {
        const auto kind = paths::inspect_follow(root);
        if (!kind || kind.value() == paths::EntryKind::Missing) continue;
        // The first folder that exists is the one scanned, whatever it is.
        return inspect_discovered_ios_backups(detect_ios_backups_in_root_path(root), inspect);
    }
    return IosBackupDetectionResponse{};
}

IosBackupDetectionResponse detect_picked_ios_backups(const std::string& root,
                                                     const UpdateInstallGate& gate,
                                                     const EncryptionInspector& inspect) {
    auto permit = gate.try_begin_operation();
    if (!permit) return detection_failure(kBackupUpdateInstalling, std::nullopt);
    const std::string_view trimmed = unicode_text::trim_whitespace(root);
    if (trimmed.empty() || unicode_text::has_nul(trimmed)) {
        return detection_failure(kBackupFolderInvalid, std::nullopt);
    }
    return inspect_discovered_ios_backups(detect_ios_backups_in_root_path(std::string(trimmed)),
                                          inspect);
}

CommandOutcome detect_ios_backups(const UpdateInstallGate& gate) {
    return CommandOutcome::reply(ios_backup_detection_json(
        detect_standard_ios_backups(gate, engine_encryption_inspector())));
}

CommandOutcome detect_ios_backups_in_root(const std::string& root, const UpdateInstallGate& gate) {
    return CommandOutcome::reply(ios_backup_detection_json(
        detect_picked_ios_backups(root, gate, engine_encryption_inspector())));
}

CommandOutcome get_default_ios_backup_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return CommandOutcome::reply_null();
    const std::string folder =
        below(home, {"Library", "Application Support", "MobileSync", "Backup"});
    const auto kind = paths::inspect_follow(folder);
    if (!kind || kind.value() != paths::EntryKind::Directory) return CommandOutcome::reply_null();
    return CommandOutcome::reply_text(unicode_text::repaired_utf8(folder));
}

}  // namespace pv::ios_backups
