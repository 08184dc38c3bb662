#include "python_runtime/backup_encryption_check.h"

#include <algorithm>

#include "common/paths.h"
#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "python_runtime/engine_call.h"

namespace pv::python_runtime {
namespace {

constexpr RuntimeCommand kCommand = RuntimeCommand::InspectIosBackups;

Result<IosBackupInspectionResult, std::string> read_inspection_result(
    const strict_json::Value& value) {
    auto fields = strict_json::read_record(value, "IosBackupInspectionResult", {{"backups", true}});
    if (!fields) return fail(std::move(fields).error());
    const strict_json::Value* list = fields->get("backups");
    if (list == nullptr || !list->is_array()) return fail(std::string("backups is not a list"));
    IosBackupInspectionResult result;
    for (const auto& item : list->items()) {
        auto entry = strict_json::read_record(item, "IosBackupEncryptionInspection",
                                              {{"status", true}, {"error_code", false}});
        if (!entry) return fail(std::move(entry).error());
        auto status = strict_json::read_text(*entry, "status");
        if (!status) return fail(std::move(status).error());
        auto code = strict_json::read_optional_text(*entry, "error_code");
        if (!code) return fail(std::move(code).error());
        result.backups.push_back({std::move(status).value(), std::move(code).value()});
    }
    return result;
}

}  // namespace

bool allowed_encryption_verdict(const IosBackupEncryptionInspection& verdict) {
    if (verdict.status == "unencrypted") return !verdict.error_code.has_value();
    if (!verdict.error_code) return false;
    const std::string& code = *verdict.error_code;
    if (verdict.status == "encrypted") return code == "backup_encrypted";
    if (verdict.status == "unknown") {
        return code == "backup_metadata_missing" || code == "backup_metadata_invalid" ||
               code == "backup_metadata_unreadable";
    }
    return false;
}

Result<IosBackupInspectionResult, PythonRuntimeBridgeError> inspect_ios_backups(
    const std::vector<std::string>& backup_paths, const PythonRuntimeExecutor& executor) {
    const bool request_holds =
        !backup_paths.empty() && backup_paths.size() <= kMaxInspectedBackups &&
        std::all_of(backup_paths.begin(), backup_paths.end(), [](const std::string& path) {
            return !unicode_text::is_blank(path) && !unicode_text::has_nul(path) &&
                   paths::is_absolute(path);
        });
    return call_engine<IosBackupInspectionResult>(
        executor, {.command = kCommand,
                   .request_holds = request_holds,
                   .write_request =
                       [&] {
                           return strict_json::ObjectWriter()
                               .text_list("backup_paths", backup_paths)
                               .finish();
                       },
                   .read_result = read_inspection_result,
                   .result_holds =
                       [&](const IosBackupInspectionResult& r) {
                           return r.backups.size() == backup_paths.size() &&
                                  std::all_of(r.backups.begin(), r.backups.end(),
                                              allowed_encryption_verdict);
                       }});
}

Result<IosBackupInspectionResult, PythonRuntimeBridgeError> inspect_ios_backups(
    const std::vector<std::string>& backup_paths) {
    return inspect_ios_backups(backup_paths, production_executor());
}

}  // namespace pv::python_runtime
