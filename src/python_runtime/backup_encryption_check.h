// The engine's encryption verdict on up to 64 iPhone backup folders at once,
// one verdict per path, matched by position.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/python_runtime_executor.h"

namespace pv::python_runtime {

inline constexpr std::size_t kMaxInspectedBackups = 64;

struct IosBackupEncryptionInspection {
    std::string status;
    std::optional<std::string> error_code;
};

struct IosBackupInspectionResult {
    std::vector<IosBackupEncryptionInspection> backups;
};

// "unencrypted" without a code, "encrypted" with "backup_encrypted",
// "unknown" with one of the three metadata codes; nothing else.
bool allowed_encryption_verdict(const IosBackupEncryptionInspection& verdict);

Result<IosBackupInspectionResult, PythonRuntimeBridgeError> inspect_ios_backups(
    const std::vector<std::string>& backup_paths, const PythonRuntimeExecutor& executor);
Result<IosBackupInspectionResult, PythonRuntimeBridgeError> inspect_ios_backups(
    const std::vector<std::string>& backup_paths);

}  // namespace pv::python_runtime
