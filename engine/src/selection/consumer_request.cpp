#include "selection/consumer_request.h"

#include <algorithm>

#include "core/request_reader.h"

namespace pv::engine {

namespace {

using nlohmann::json;

EngineError bad(std::optional<std::string_view> key) {
    return request_error("invalid_source_contract", "The request field \"" +
                                                        std::string(key.value_or("")) +
                                                        "\" is missing or of the wrong kind.");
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
    const RequestReader reader(request, bad);
    // Each field in turn: the first that is not of its kind is the one named.
    EngineStatus read = reader.optional_text("backup_path", out.backup_path);
    if (read) read = reader.optional_texts("channels", out.channels);
    if (read) read = reader.optional_text("contact", contact);
    if (read) read = reader.optional_text("start", out.start);
    if (read) read = reader.optional_text("end", out.end);
    if (read) read = reader.optional_boolean("include_direct_chats", out.include_direct_chats);
    if (read) read = reader.optional_boolean("include_group_chats", out.include_group_chats);
    if (!read) return fail(std::move(read).error());
    if (const json* scope = reader.optional_value("requested_scope")) {
        if (kind == RequestKind::consumer && !scope->is_object()) {
            return fail(request_error("invalid_consumer_scope",
                                      "The requested scope must be a JSON object."));
        }
        out.requested_scope = *scope;
    }
    read = reader.optional_texts("whatsapp_android_exports", out.whatsapp_android_exports);
    if (read) {
        read = reader.optional_text("whatsapp_android_export_tz", out.whatsapp_android_export_tz);
    }
    if (read) {
        read = reader.optional_texts_or_nulls("whatsapp_android_self_names",
                                              out.whatsapp_android_self_names);
    }
    if (read) read = reader.optional_text(output_key, output_dir);
    if (!read) return fail(std::move(read).error());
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
