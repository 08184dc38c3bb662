// The sender names the engine finds in one WhatsApp chat export from an
// Android phone.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/python_runtime_executor.h"

namespace pv::python_runtime {

struct WhatsAppAndroidExportInspection {
    std::vector<std::string> sender_labels;
};

// The path must be absolute and hold no NUL; it is sent exactly as given.
Result<WhatsAppAndroidExportInspection, PythonRuntimeBridgeError> inspect_whatsapp_android_export(
    const std::string& path, const PythonRuntimeExecutor& executor);
Result<WhatsAppAndroidExportInspection, PythonRuntimeBridgeError> inspect_whatsapp_android_export(
    const std::string& path);

}  // namespace pv::python_runtime
