#include "python_runtime/whatsapp_sender_labels.h"

#include "common/paths.h"
#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "python_runtime/engine_call.h"

namespace pv::python_runtime {
namespace {

constexpr RuntimeCommand kCommand = RuntimeCommand::InspectWhatsappAndroidExport;

Result<WhatsAppAndroidExportInspection, std::string> read_sender_labels(
    const strict_json::Value& value) {
    auto fields = strict_json::read_record(value, "WhatsAppAndroidExportInspection",
                                           {{"sender_labels", true}});
    if (!fields) return fail(std::move(fields).error());
    const strict_json::Value* list = fields->get("sender_labels");
    if (list == nullptr || !list->is_array())
        return fail(std::string("sender_labels is not a list"));
    WhatsAppAndroidExportInspection inspection;
    for (const auto& item : list->items()) {
        if (!item.is_string()) return fail(std::string("a sender label is not a text"));
        inspection.sender_labels.push_back(item.as_string());
    }
    return inspection;
}

}  // namespace

Result<WhatsAppAndroidExportInspection, PythonRuntimeBridgeError> inspect_whatsapp_android_export(
    const std::string& path, const PythonRuntimeExecutor& executor) {
    return call_engine<WhatsAppAndroidExportInspection>(
        executor,
        {.command = kCommand,
         .request_holds = paths::is_absolute(path) && !unicode_text::has_nul(path),
         .write_request = [&] { return strict_json::ObjectWriter().text("path", path).finish(); },
         .read_result = read_sender_labels});
}

Result<WhatsAppAndroidExportInspection, PythonRuntimeBridgeError> inspect_whatsapp_android_export(
    const std::string& path) {
    return inspect_whatsapp_android_export(path, production_executor());
}

}  // namespace pv::python_runtime
