#include "ios/backup_encryption_verdicts.h"

#include "core/files.h"
#include "core/request_reader.h"
#include "ios/backup_metadata.h"

namespace pv::engine {

EngineResult<nlohmann::ordered_json> run_inspect_ios_backups(const nlohmann::json& request,
                                                             EngineContext&) {
    const RequestReader reader(request, [](std::optional<std::string_view>) {
        return request_error("invalid_request", "The request must list 1 to 64 backups.");
    });
    const nlohmann::json* paths = reader.optional_value("backup_paths");
    if (!paths || !paths->is_array() || paths->empty() || paths->size() > 64) {
        return fail(reader.complaint("backup_paths"));
    }
    for (const auto& path : *paths) {
        if (!path.is_string() || path.get<std::string>().empty() ||
            has_nul(path.get<std::string>())) {
            return fail(request_error("invalid_request", "A backup path is not a usable text."));
        }
    }
    nlohmann::ordered_json backups = nlohmann::ordered_json::array();
    for (const auto& path : *paths) {
        auto verdict = ios::inspect_backup_encryption(path.get<std::string>());
        nlohmann::ordered_json entry;
        switch (verdict.status) {
            case ios::EncryptionStatus::unencrypted:
                entry["status"] = "unencrypted";
                break;
            case ios::EncryptionStatus::encrypted:
                entry["status"] = "encrypted";
                break;
            case ios::EncryptionStatus::unknown:
                entry["status"] = "unknown";
                break;
        }
        if (verdict.error_code) entry["error_code"] = verdict.error_code->text();
        backups.push_back(std::move(entry));
    }
    nlohmann::ordered_json result;
    result["backups"] = std::move(backups);
    return result;
}

}  // namespace pv::engine
