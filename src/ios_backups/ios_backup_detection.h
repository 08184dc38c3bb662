// Scanning one folder for iPhone backups, and the reply both detection
// commands give.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "ios_backups/ios_backup_info.h"

namespace pv::ios_backups {

struct IosBackupDetectionResponse {
    bool ok = true;
    std::optional<std::string> error;
    std::optional<std::string> backup_root;
    std::vector<IosBackupInfo> backups;
};

inline constexpr const char* kBackupFolderInvalid = "The selected iPhone backup folder is invalid.";
inline constexpr const char* kBackupFolderUnavailable =
    "The selected iPhone backup folder is unavailable.";
inline constexpr const char* kBackupFolderUnreadable =
    "Could not read the selected iPhone backup folder.";
inline constexpr const char* kBackupUpdateInstalling =
    "Palvatrenook is installing an update. Try again after it finishes.";

IosBackupDetectionResponse detection_failure(std::string error,
                                             std::optional<std::string> backup_root);

// Scans folder: the folder itself when it is a backup, else its direct
// entries that are; newest first, undated last. No encryption results.
IosBackupDetectionResponse detect_ios_backups_in_root_path(const std::string& folder);

// Stable: dated before undated, later dates first, listing order otherwise.
void order_backups_newest_first(std::vector<IosBackupInfo>& backups);

// The engine's verdict on one backup, or the code of the bridge error kind
// that kept the engine from giving verdicts for a whole call.
struct EncryptionVerdict {
    std::string status;
    std::optional<std::string> error_code;
};
using EncryptionInspector = std::function<Result<std::vector<EncryptionVerdict>, std::string>(
    const std::vector<std::string>& backup_paths)>;

inline constexpr std::size_t kInspectionChunk = 64;

// Fills in the encryption fields, one inspector call per 64 backups in their
// sorted order; a failed chunk marks its own records and the next chunk
// still runs.
IosBackupDetectionResponse inspect_discovered_ios_backups(IosBackupDetectionResponse detection,
                                                          const EncryptionInspector& inspect);

std::string ios_backup_detection_json(const IosBackupDetectionResponse& detection);

}  // namespace pv::ios_backups
