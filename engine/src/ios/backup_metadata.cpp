#include "ios/backup_metadata.h"

#include "common/plist_limits.h"
#include "ios/property_list.h"

namespace pv::engine::ios {

namespace {

std::optional<PropertyList> read_plist(const SourceFolder& backup, const char* name) {
    auto bytes =
        backup.read_small_file(name, property_lists::kMaxPlistBytes, "backup_metadata_unreadable");
    if (!bytes) return std::nullopt;
    return PropertyList::parse(*bytes);
}

}  // namespace

EncryptionVerdict inspect_backup_encryption(const std::string& backup_dir) {
    auto backup = SourceFolder::open(backup_dir);
    if (!backup) {
        EncryptionVerdict verdict;
        verdict.error_code = backup.error() == FileKind::missing
                                 ? ErrorCode("backup_metadata_missing")
                                 : ErrorCode("backup_metadata_unreadable");
        return verdict;
    }
    return inspect_backup_encryption(*backup);
}

EncryptionVerdict inspect_backup_encryption(const SourceFolder& backup) {
    EncryptionVerdict verdict;
    FileKind kind = backup.kind("Manifest.plist");
    if (kind == FileKind::missing) {
        verdict.error_code = ErrorCode("backup_metadata_missing");
        return verdict;
    }
    if (kind != FileKind::regular) {
        verdict.error_code = ErrorCode("backup_metadata_unreadable");
        return verdict;
    }
    auto bytes = backup.read_small_file("Manifest.plist", property_lists::kMaxPlistBytes,
                                        "backup_metadata_unreadable");
    if (!bytes) {
        verdict.error_code = ErrorCode("backup_metadata_unreadable");
        return verdict;
    }
    auto plist = PropertyList::parse(*bytes);
    std::optional<bool> encrypted;
    if (plist && plist->is_dict()) encrypted = plist->boolean("IsEncrypted");
    if (!encrypted) {
        verdict.error_code = ErrorCode("backup_metadata_invalid");
        return verdict;
    }
    if (*encrypted) {
        verdict.status = EncryptionStatus::encrypted;
        verdict.error_code = ErrorCode("backup_encrypted");
    } else {
        verdict.status = EncryptionStatus::unencrypted;
    }
    return verdict;
}

BackupDescription describe_backup(const SourceFolder& backup) {
    BackupDescription out;
    if (auto info = read_plist(backup, "Info.plist"); info && info->is_dict()) {
        out.device_name = info->text("Device Name");
        out.product_version = info->text("Product Version");
        out.phone_number = info->text("Phone Number");
        out.backup_time_utc_ms = info->date_ms("Last Backup Date");
    }
    if (auto manifest = read_plist(backup, "Manifest.plist"); manifest && manifest->is_dict()) {
        if (!out.device_name) out.device_name = manifest->text("Lockdown/DeviceName");
        if (!out.product_version) out.product_version = manifest->text("Lockdown/ProductVersion");
        if (!out.backup_time_utc_ms) out.backup_time_utc_ms = manifest->date_ms("Date");
    }
    return out;
}

}  // namespace pv::engine::ios
