#include "selection/consumer_request.h"

#include <algorithm>

#include "core/files.h"

namespace pv::engine {

namespace {

using nlohmann::json;

EngineError bad(const std::string& key) {
    return request_error("invalid_source_contract",
                         "The request field \"" + key + "\" is missing or of the wrong kind.");
}

bool read_text(const json& request, const char* key, std::optional<std::string>& out) {
    auto it = request.find(key);
    if (it == request.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return !has_nul(*out);
}

bool read_bool(const json& request, const char* key, bool& out) {
    auto it = request.find(key);
    if (it == request.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

bool read_texts(const json& request, const char* key, std::vector<std::string>& out) {
    auto it = request.find(key);
    if (it == request.end() || it->is_null()) return true;
    if (!it->is_array()) return false;
    for (const auto& entry : *it) {
        if (!entry.is_string()) return false;
        out.push_back(entry.get<std::string>());
        if (has_nul(out.back())) return false;
    }
    return true;
}

bool known_channel(const std::string& name) {
    return name == kChannelSmsIos || name == kChannelSmsAndroid || name == kChannelWhatsAppIos ||
           name == kChannelWhatsAppAndroid;
}

}  // namespace

EngineResult<ConsumerRequest> parse_consumer_request(const json& request, RequestKind kind) {
    ConsumerRequest out;
    std::optional<std::string> contact;
    std::optional<std::string> output_dir;
    const char* output_key = kind == RequestKind::consumer ? "workspace_dir" : "bundle_dir";
    if (!read_text(request, "backup_path", out.backup_path)) return fail(bad("backup_path"));
    if (!read_texts(request, "channels", out.channels)) return fail(bad("channels"));
    if (!read_text(request, "contact", contact)) return fail(bad("contact"));
    if (!read_text(request, "start", out.start)) return fail(bad("start"));
    if (!read_text(request, "end", out.end)) return fail(bad("end"));
    if (!read_bool(request, "include_direct_chats", out.include_direct_chats)) {
        return fail(bad("include_direct_chats"));
    }
    if (!read_bool(request, "include_group_chats", out.include_group_chats)) {
        return fail(bad("include_group_chats"));
    }
    if (auto it = request.find("requested_scope"); it != request.end() && !it->is_null()) {
        if (kind == RequestKind::consumer && !it->is_object()) {
            return fail(request_error("invalid_consumer_scope",
                                      "The requested scope must be a JSON object."));
        }
        out.requested_scope = *it;
    }
    if (!read_texts(request, "whatsapp_android_exports", out.whatsapp_android_exports)) {
        return fail(bad("whatsapp_android_exports"));
    }
    if (!read_text(request, "whatsapp_android_export_tz", out.whatsapp_android_export_tz)) {
        return fail(bad("whatsapp_android_export_tz"));
    }
    if (auto it = request.find("whatsapp_android_self_names");
        it != request.end() && !it->is_null()) {
        if (!it->is_array()) return fail(bad("whatsapp_android_self_names"));
        for (const auto& entry : *it) {
            if (entry.is_null()) {
                out.whatsapp_android_self_names.emplace_back();
            } else if (entry.is_string() && !has_nul(entry.get<std::string>())) {
                out.whatsapp_android_self_names.emplace_back(entry.get<std::string>());
            } else {
                return fail(bad("whatsapp_android_self_names"));
            }
        }
    }
    if (!read_text(request, output_key, output_dir)) return fail(bad(output_key));
    if (!output_dir || output_dir->empty() || (*output_dir)[0] != '/') {
        return fail(request_error(
            kind == RequestKind::consumer ? ErrorCode("invalid_consumer_workspace_parent")
                                          : ErrorCode("invalid_source_contract"),
            std::string("The request must name an absolute \"") + output_key + "\"."));
    }
    out.output_dir = *output_dir;
    out.contact = contact.value_or("");

    if (out.channels.empty()) {
        return fail(request_error("invalid_consumer_channels", "No message type was chosen."));
    }
    for (std::size_t i = 0; i < out.channels.size(); ++i) {
        const auto& name = out.channels[i];
        if (!known_channel(name) ||
            std::find(out.channels.begin(), out.channels.begin() + static_cast<long>(i), name) !=
                out.channels.begin() + static_cast<long>(i)) {
            return fail(request_error("invalid_consumer_channels",
                                      "The message types are not ones this engine reads."));
        }
    }
    bool whatsapp_android = std::find(out.channels.begin(), out.channels.end(),
                                      kChannelWhatsAppAndroid) != out.channels.end();
    if (whatsapp_android && out.whatsapp_android_exports.empty()) {
        return fail(request_error("whatsapp_android_exports_required",
                                  "Add a WhatsApp export file before continuing."));
    }
    if (!whatsapp_android && !out.whatsapp_android_exports.empty() &&
        kind == RequestKind::consumer) {
        return fail(request_error("unexpected_whatsapp_android_exports",
                                  "WhatsApp exports were given without the WhatsApp type."));
    }
    bool needs_backup = !(out.channels.size() == 1 && whatsapp_android);
    if (needs_backup && (!out.backup_path || out.backup_path->empty())) {
        return fail(request_error("backup_directory_required",
                                  "The request must name the backup to read."));
    }
    return out;
}

EngineResult<Selection> make_selection(const ConsumerRequest& request) {
    auto contact = ContactMatcher::create(request.contact);
    if (!contact) return fail(std::move(contact).error());
    auto dates = DateRange::parse(request.start, request.end);
    if (!dates) return fail(std::move(dates).error());
    return Selection{std::move(contact).value(), std::move(dates).value(), request.channels,
                     request.include_direct_chats, request.include_group_chats};
}

}  // namespace pv::engine
