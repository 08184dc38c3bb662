#include "android/whatsapp_sender_labels.h"

#include <set>

#include "android/whatsapp_chat_text.h"
#include "android/whatsapp_export_file.h"
#include "core/files.h"
#include "core/request_reader.h"

namespace pv::engine::android {

EngineResult<nlohmann::ordered_json> inspect_whatsapp_android_export(
    const nlohmann::json& request) {
    const RequestReader reader(request, [](std::optional<std::string_view>) {
        return request_error("python_request_invalid",
                             "the request must be an object with one text \"path\"");
    });
    if (auto read = reader.exactly({{"path", FieldKind::text}}); !read) {
        return fail(std::move(read).error());
    }
    const std::string path = reader.text("path");
    if (path.empty() || path.front() != '/' || has_nul(path)) {
        return fail(request_error("python_request_invalid", "the export path must be absolute"));
    }
    auto file = WhatsAppExportFile::open(path);
    if (!file) return fail(std::move(file.error()));
    auto chat = parse_chat_text(file->take_chat_text());
    if (!chat) return fail(std::move(chat.error()));

    nlohmann::ordered_json labels = nlohmann::ordered_json::array();
    std::set<std::string> seen;
    std::size_t json_bytes = 2;
    for (const ChatEntry& entry : chat->entries) {
        if (entry.kind != ChatEntryKind::message || entry.sender.size() > kMaxSenderLabelBytes) {
            continue;
        }
        if (!seen.insert(entry.sender).second) continue;
        const std::size_t cost = nlohmann::ordered_json(entry.sender).dump().size() + 1;
        if (labels.size() >= kMaxSenderLabels || json_bytes + cost > kMaxSenderLabelsJsonBytes) {
            break;
        }
        json_bytes += cost;
        labels.push_back(entry.sender);
    }
    nlohmann::ordered_json result;
    result["sender_labels"] = std::move(labels);
    return result;
}

EngineResult<nlohmann::ordered_json> run_inspect_whatsapp_android_export(
    const nlohmann::json& request, EngineContext&) {
    return inspect_whatsapp_android_export(request);
}

}  // namespace pv::engine::android
