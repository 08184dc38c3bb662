#include "python_runtime/extract_consumer_request.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/unicode_text.h"
#include "consumer_workspace/consumer_workspace_registry.h"

namespace pv::python_runtime {

namespace {

constexpr std::array<std::string_view, 4> ENGINE_CHANNELS{"sms_ios", "sms_android", "whatsapp_ios",
                                                          "whatsapp_android"};
constexpr std::string_view WHATSAPP_ANDROID = "whatsapp_android";

bool present_and_sound(const std::string& text) {
    return !unicode_text::is_blank(text) && !unicode_text::has_nul(text);
}

}  // namespace

bool validate_extract_consumer_request(const ExtractConsumerRuntimeRequest& r) {
    using unicode_text::has_nul;
    if (r.channels.empty()) return false;
    for (std::size_t i = 0; i < r.channels.size(); ++i) {
        const auto& c = r.channels[i];
        if (std::find(ENGINE_CHANNELS.begin(), ENGINE_CHANNELS.end(), c) == ENGINE_CHANNELS.end()) {
            return false;
        }
        if (std::find(r.channels.begin(), r.channels.begin() + static_cast<long>(i), c) !=
            r.channels.begin() + static_cast<long>(i)) {
            return false;
        }
    }
    const bool whatsapp_android_only = r.channels.size() == 1 && r.channels[0] == WHATSAPP_ANDROID;
    if (!whatsapp_android_only && !r.backup_path) return false;
    if (r.backup_path && !present_and_sound(*r.backup_path)) return false;
    for (const auto* text : {&r.contact, &r.start, &r.end}) {
        if (*text && has_nul(**text)) return false;
    }
    if (r.requested_scope && !r.requested_scope->is_object()) return false;
    for (const auto& e : r.whatsapp_android_exports) {
        if (!present_and_sound(e)) return false;
    }
    const bool has_whatsapp_android =
        std::find(r.channels.begin(), r.channels.end(), WHATSAPP_ANDROID) != r.channels.end();
    if (r.whatsapp_android_exports.empty() == has_whatsapp_android) return false;
    if (r.whatsapp_android_export_tz) {
        if (!has_whatsapp_android || !present_and_sound(*r.whatsapp_android_export_tz))
            return false;
    }
    if (r.whatsapp_android_self_names) {
        if (!has_whatsapp_android) return false;
        if (r.whatsapp_android_self_names->size() != r.whatsapp_android_exports.size())
            return false;
        for (const auto& name : *r.whatsapp_android_self_names) {
            if (name && !present_and_sound(*name)) return false;
        }
    }
    if (r.workspace_dir) {
        if (r.workspace_dir->empty() || has_nul(*r.workspace_dir)) return false;
        if (!is_private_session_workspace(*r.workspace_dir)) return false;
    }
    return true;
}

std::optional<std::string> write_extract_consumer_request(const ExtractConsumerRuntimeRequest& r) {
    strict_json::ObjectWriter w;
    if (r.backup_path) w.text("backup_path", *r.backup_path);
    w.text_list("channels", r.channels);
    if (r.contact) w.text("contact", *r.contact);
    if (r.start) w.text("start", *r.start);
    if (r.end) w.text("end", *r.end);
    w.boolean("include_direct_chats", r.include_direct_chats);
    w.boolean("include_group_chats", r.include_group_chats);
    if (r.requested_scope) w.raw("requested_scope", strict_json::write_sorted(*r.requested_scope));
    w.text_list("whatsapp_android_exports", r.whatsapp_android_exports);
    if (r.whatsapp_android_export_tz) {
        w.text("whatsapp_android_export_tz", *r.whatsapp_android_export_tz);
    }
    if (r.whatsapp_android_self_names) {
        w.optional_text_list("whatsapp_android_self_names", *r.whatsapp_android_self_names);
    }
    if (r.workspace_dir) w.text("workspace_dir", *r.workspace_dir);
    return w.finish();
}

}  // namespace pv::python_runtime
