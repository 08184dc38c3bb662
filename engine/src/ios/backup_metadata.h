// What a backup folder's top-level property lists say: whether it is
// encrypted (Manifest.plist "IsEncrypted") and, for the PDF's first page, the
// device and the backup's date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/files.h"

namespace pv::engine::ios {

enum class EncryptionStatus { unencrypted, encrypted, unknown };

struct EncryptionVerdict {
    EncryptionStatus status = EncryptionStatus::unknown;
    // backup_encrypted, backup_metadata_missing, backup_metadata_invalid,
    // backup_metadata_unreadable; none for an unencrypted backup.
    std::optional<ErrorCode> error_code;
};

EncryptionVerdict inspect_backup_encryption(const std::string& backup_dir);
EncryptionVerdict inspect_backup_encryption(const SourceFolder& backup);

struct BackupDescription {
    std::optional<std::string> device_name;
    std::optional<std::string> product_version;
    std::optional<std::string> phone_number;
    std::optional<std::int64_t> backup_time_utc_ms;
};

// From Info.plist, then Manifest.plist; absent values stay absent.
BackupDescription describe_backup(const SourceFolder& backup);

}  // namespace pv::engine::ios
