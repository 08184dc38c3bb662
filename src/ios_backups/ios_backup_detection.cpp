#include "ios_backups/ios_backup_detection.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "common/paths.h"
#include "common/unicode_text.h"

namespace pv::ios_backups {
namespace {

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

void mark_unchecked(IosBackupInfo& info, const std::string& bridge_kind) {
    info.encryption_status = "unknown";
    info.encryption_error_code = "backup_validation_unavailable";
    info.encryption_bridge_kind = bridge_kind;
}

}  // namespace

IosBackupDetectionResponse detection_failure(std::string error,
                                             std::optional<std::string> backup_root) {
    IosBackupDetectionResponse response;
    response.ok = false;
    response.error = std::move(error);
    response.backup_root = std::move(backup_root);
    return response;
}

void order_backups_newest_first(std::vector<IosBackupInfo>& backups) {
    std::stable_sort(backups.begin(), backups.end(),
                     [](const IosBackupInfo& a, const IosBackupInfo& b) {
                         if (!a.modified_at_epoch_ms) return false;
                         if (!b.modified_at_epoch_ms) return true;
                         return *a.modified_at_epoch_ms > *b.modified_at_epoch_ms;
                     });
}

IosBackupDetectionResponse detect_ios_backups_in_root_path(const std::string& folder) {
    const std::string backup_root = unicode_text::repaired_utf8(folder);
    struct stat st {};
    if (has_nul(folder) || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return detection_failure(kBackupFolderUnavailable, backup_root);
    }
    IosBackupDetectionResponse response;
    response.backup_root = backup_root;
    if (auto itself = ios_backup_info(folder)) {
        response.backups.push_back(std::move(*itself));
        return response;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return detection_failure(kBackupFolderUnreadable, backup_root);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (auto info = ios_backup_info(paths::join(folder, entry->d_name))) {
            response.backups.push_back(std::move(*info));
        }
    }
    ::closedir(dir);
    order_backups_newest_first(response.backups);
    return response;
}

IosBackupDetectionResponse inspect_discovered_ios_backups(IosBackupDetectionResponse detection,
                                                          const EncryptionInspector& inspect) {
    if (!detection.ok || detection.backups.empty()) return detection;
    auto& backups = detection.backups;
    for (std::size_t start = 0; start < backups.size(); start += kInspectionChunk) {
        const std::size_t end = std::min(backups.size(), start + kInspectionChunk);
        std::vector<std::string> chunk_paths;
        for (std::size_t i = start; i < end; ++i) chunk_paths.push_back(backups[i].path);
        auto verdicts = inspect(chunk_paths);
        if (!verdicts) {
            for (std::size_t i = start; i < end; ++i) mark_unchecked(backups[i], verdicts.error());
            continue;
        }
        if (verdicts->size() != end - start) {
            for (std::size_t i = start; i < end; ++i) {
                mark_unchecked(backups[i], "runtime_protocol_mismatch");
            }
            continue;
        }
        for (std::size_t i = start; i < end; ++i) {
            auto& verdict = (*verdicts)[i - start];
            backups[i].encryption_status = verdict.status;
            backups[i].encryption_error_code = verdict.error_code;
            backups[i].encryption_bridge_kind.reset();
        }
    }
    return detection;
}

std::string ios_backup_detection_json(const IosBackupDetectionResponse& detection) {
    nlohmann::ordered_json body;
    body["ok"] = detection.ok;
    body["error"] = detection.error ? nlohmann::ordered_json(*detection.error)
                                    : nlohmann::ordered_json(nullptr);
    body["backup_root"] = detection.backup_root ? nlohmann::ordered_json(*detection.backup_root)
                                                : nlohmann::ordered_json(nullptr);
    body["backups"] = nlohmann::ordered_json::array();
    for (const auto& info : detection.backups)
        body["backups"].push_back(ios_backup_info_json(info));
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pv::ios_backups
