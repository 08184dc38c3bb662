// One found iPhone backup and how a folder is recognised as one.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pv::ios_backups {

struct IosBackupInfo {
    std::string id;    // the folder's own name, valid UTF-8
    std::string path;  // the folder's path, invalid UTF-8 replaced by U+FFFD
    std::optional<std::uint64_t> modified_at_epoch_ms;
    bool manifest_exists = true;
    std::string encryption_status = "unknown";
    std::optional<std::string> encryption_error_code = std::string("backup_validation_unavailable");
    std::optional<std::string> encryption_bridge_kind;
};

// The record of folder, or nothing when it is no backup folder: a directory
// (links followed) holding a regular file Manifest.db, Manifest.plist or
// Info.plist, whose own name is valid UTF-8. Dated by "Last Backup Date" of
// Info.plist, else "Date" of Manifest.plist, else the folder's mtime.
std::optional<IosBackupInfo> ios_backup_info(const std::string& folder);

// The seven keys in their fixed order, null for an absent value.
nlohmann::ordered_json ios_backup_info_json(const IosBackupInfo& info);

}  // namespace pv::ios_backups
