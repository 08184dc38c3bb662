#include "python_runtime/backup_encryption_check.h"

#include "common/paths.h"
#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "python_runtime/runner.h"
#include "python_runtime/runtime_envelope.h"

namespace pv::python_runtime {
namespace {

using K = PythonRuntimeBridgeErrorKind;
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
    if (backup_paths.empty() || backup_paths.size() > kMaxInspectedBackups) {
        return fail(PythonRuntimeBridgeError::of(K::InvalidRequest, kCommand));
    }
    for (const auto& path : backup_paths) {
        if (unicode_text::is_blank(path) || unicode_text::has_nul(path) ||
            !paths::is_absolute(path)) {
            return fail(PythonRuntimeBridgeError::of(K::InvalidRequest, kCommand));
        }
    }
    auto run = run_runtime_command(executor, kCommand, [&]() -> std::optional<std::string> {
        return strict_json::ObjectWriter().text_list("backup_paths", backup_paths).finish();
    });
    if (!run) return fail(std::move(run).error());
    auto result = parse_runtime_envelope<IosBackupInspectionResult>(
        kCommand, std::move(run).value(), read_inspection_result);
    if (!result) return result;
    if (result->backups.size() != backup_paths.size()) {
        return fail(PythonRuntimeBridgeError::of(K::RuntimeProtocolMismatch, kCommand));
    }
    for (const auto& verdict : result->backups) {
        if (!allowed_encryption_verdict(verdict)) {
            return fail(PythonRuntimeBridgeError::of(K::RuntimeProtocolMismatch, kCommand));
        }
    }
    return result;
}

Result<IosBackupInspectionResult, PythonRuntimeBridgeError> inspect_ios_backups(
    const std::vector<std::string>& backup_paths) {
    static const ProductionPythonRuntimeExecutor executor;
    return inspect_ios_backups(backup_paths, executor);
}

}  // namespace pv::python_runtime
