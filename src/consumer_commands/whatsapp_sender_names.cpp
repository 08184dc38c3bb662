#include "consumer_commands/whatsapp_sender_names.h"

#include "common/strict_json.h"
#include "python_runtime/whatsapp_sender_labels.h"

namespace pv::consumer_commands {
namespace {

constexpr const char* kUnreadable = "Sender names could not be read from this export.";

}  // namespace

CommandOutcome inspect_whatsapp_android_export(const std::string& path,
                                               const UpdateInstallGate& gate) {
    auto permit = gate.try_begin_operation();
    if (!permit) {
        return CommandOutcome::reject_text(
            "Palvatrenook is installing an update. Try again after it finishes.");
    }
    auto inspection = python_runtime::inspect_whatsapp_android_export(path);
    if (!inspection) return CommandOutcome::reject_text(kUnreadable);
    std::string out = "[";
    bool first = true;
    for (const auto& label : inspection->sender_labels) {
        if (!first) out.push_back(',');
        first = false;
        if (!strict_json::append_string(out, label))
            return CommandOutcome::reject_text(kUnreadable);
    }
    out.push_back(']');
    return CommandOutcome::reply(std::move(out));
}

}  // namespace pv::consumer_commands
