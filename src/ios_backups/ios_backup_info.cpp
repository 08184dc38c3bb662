#include "ios_backups/ios_backup_info.h"

#include <sys/stat.h>

#include "common/paths.h"
#include "common/unicode_text.h"
#include "ios_backups/plist_date.h"

namespace pv::ios_backups {
namespace {

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::uint64_t> modification_epoch_ms(const std::string& path) {
    struct stat st {};
    if (has_nul(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

}  // namespace

std::optional<IosBackupInfo> ios_backup_info(const std::string& folder) {
    if (!is_directory(folder)) return std::nullopt;
    bool marked = false;
    for (const char* marker : {"Manifest.db", "Manifest.plist", "Info.plist"}) {
        if (is_regular_file(paths::join(folder, marker))) {
            marked = true;
            break;
        }
    }
    if (!marked) return std::nullopt;
    const auto name = paths::final_name(folder);
    if (!name || !unicode_text::is_valid_utf8(*name)) return std::nullopt;

    IosBackupInfo info;
    info.id = *name;
    info.path = unicode_text::repaired_utf8(folder);
    info.modified_at_epoch_ms =
        plist_date_epoch_ms(paths::join(folder, "Info.plist"), "Last Backup Date");
    if (!info.modified_at_epoch_ms) {
        info.modified_at_epoch_ms =
            plist_date_epoch_ms(paths::join(folder, "Manifest.plist"), "Date");
    }
    if (!info.modified_at_epoch_ms) info.modified_at_epoch_ms = modification_epoch_ms(folder);
    return info;
}

nlohmann::ordered_json ios_backup_info_json(const IosBackupInfo& info) {
    nlohmann::ordered_json body;
    body["id"] = info.id;
    body["path"] = info.path;
    body["modified_at_epoch_ms"] = info.modified_at_epoch_ms
                                       ? nlohmann::ordered_json(*info.modified_at_epoch_ms)
                                       : nlohmann::ordered_json(nullptr);
    body["manifest_exists"] = info.manifest_exists;
    body["encryption_status"] = info.encryption_status;
    body["encryption_error_code"] = info.encryption_error_code
                                        ? nlohmann::ordered_json(*info.encryption_error_code)
                                        : nlohmann::ordered_json(nullptr);
    body["encryption_bridge_kind"] = info.encryption_bridge_kind
                                         ? nlohmann::ordered_json(*info.encryption_bridge_kind)
                                         : nlohmann::ordered_json(nullptr);
    return body;
}

}  // namespace pv::ios_backups
