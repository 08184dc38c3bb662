// The detection commands: the standard backup folder or a picked one,
// scanned, ordered and checked for encryption by the engine. They never
// reject; every outcome is an IosBackupDetectionResponse.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/command_outcome.h"
#include "ios_backups/ios_backup_detection.h"
#include "update_install_gate/update_install_gate.h"

namespace pv::ios_backups {

// HOME/Library/Application Support/MobileSync/Backup,
// APPDATA/Apple Computer/MobileSync/Backup, USERPROFILE/Apple/MobileSync/Backup,
// each only when its variable is set (an empty value still counts).
std::vector<std::string> candidate_backup_roots();

// The verdicts of python_runtime::inspect_ios_backups, a failure as the code
// of its bridge error kind.
EncryptionInspector engine_encryption_inspector();

IosBackupDetectionResponse detect_standard_ios_backups(const UpdateInstallGate& gate,
                                                       const EncryptionInspector& inspect);
IosBackupDetectionResponse detect_picked_ios_backups(const std::string& root,
                                                     const UpdateInstallGate& gate,
                                                     const EncryptionInspector& inspect);

CommandOutcome detect_ios_backups(const UpdateInstallGate& gate);
CommandOutcome detect_ios_backups_in_root(const std::string& root, const UpdateInstallGate& gate);
CommandOutcome get_default_ios_backup_dir();

}  // namespace pv::ios_backups
