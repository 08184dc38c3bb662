#include "android/whatsapp_android_channel.h"

#include <algorithm>
#include <map>
#include <set>

#include "android/local_time_zone.h"
#include "android/media_type.h"
#include "android/whatsapp_chat_text.h"
#include "android/whatsapp_export_file.h"
#include "android/whatsapp_message_body.h"

namespace pv::engine::android {
namespace {

// "WhatsApp Chat with Anna.zip" names the chat "Anna".
std::optional<std::string> title_from_file_name(const std::filesystem::path& path) {
    std::string stem = path.stem().string();
    for (std::string_view prefix : {"WhatsApp Chat with ", "WhatsApp Chat - ", "WhatsApp-Chat mit ",
                                    "Chat de WhatsApp con ", "Discussion WhatsApp avec "}) {
        if (stem.rfind(prefix, 0) == 0 && stem.size() > prefix.size()) {
            return stem.substr(prefix.size());
        }
    }
    return std::nullopt;
}

struct ExportContext {
    std::size_t number;  // 1-based position in the request
    const std::string& path;
    const std::optional<std::string>& self_name;
};

EngineResult<model::Conversation> read_export(const ExportContext& ctx, const LocalTimeZone& zone,
                                              const Selection& selection, WorkDir& work,
                                              model::SourceDescription& source) {
    auto opened = WhatsAppExportFile::open(ctx.path);
    if (!opened) return fail(std::move(opened.error()));
    WhatsAppExportFile& file = opened.value();
    auto parsed = parse_chat_text(file.chat_text());
    if (!parsed) return fail(std::move(parsed.error()));
    const ChatText& chat = parsed.value();

    const std::string prefix = "whatsapp_android:" + std::to_string(ctx.number);
    model::Conversation conversation;
    conversation.id = prefix;
    conversation.channel = "whatsapp_android";
    conversation.title = title_from_file_name(ctx.path);

    std::map<std::string, std::string> participant_ids;  // label -> id
    auto participant_for = [&](const std::string& label) -> std::string {
        auto found = participant_ids.find(label);
        if (found != participant_ids.end()) return found->second;
        model::Participant participant;
        participant.id = "p" + std::to_string(participant_ids.size() + 1);
        participant.handle = label;
        participant.display_name = label;
        participant.is_contact = selection.contact.matches(label);
        conversation.participants.push_back(participant);
        participant_ids.emplace(label, participant.id);
        return participant.id;
    };

    std::optional<std::int64_t> previous_ms;
    std::size_t missing_media = 0;
    for (const ChatEntry& entry : chat.entries) {
        const std::int64_t time_ms = zone.to_utc_ms(entry.local, previous_ms);
        previous_ms = time_ms;
        if (!selection.dates.contains(time_ms)) continue;

        model::Message message;
        message.id = prefix + ":" + std::to_string(entry.line);
        message.service = model::Service::whatsapp;
        message.time_utc_ms = time_ms;
        if (entry.kind == ChatEntryKind::system) {
            message.direction =
                ctx.self_name ? model::Direction::received : model::Direction::unconfirmed;
            message.sender = "";
            message.text = entry.text;
            message.system_event = model::SystemEvent{"group_event", entry.text};
            conversation.messages.push_back(std::move(message));
            continue;
        }
        const bool from_self = ctx.self_name && entry.sender == *ctx.self_name;
        if (from_self) {
            message.direction = model::Direction::sent;
            message.sender = model::kSelfSender;
        } else {
            message.direction =
                ctx.self_name ? model::Direction::received : model::Direction::unconfirmed;
            message.sender = participant_for(entry.sender);
        }
        message.sender_name = entry.sender;

        MessageBody body = read_message_body(
            entry.text, [&](const std::string& name) { return file.has_medium(name); });
        message.text = body.text;
        message.edited = body.edited;
        message.unsent = body.deleted;
        if (body.media_omitted) {
            model::Attachment attachment;
            attachment.mime_type = body.omitted_mime_type;
            attachment.missing = true;
            message.attachments.push_back(std::move(attachment));
            ++missing_media;
        } else if (body.attachment_name) {
            model::Attachment attachment;
            attachment.original_name = *body.attachment_name;
            attachment.mime_type = media_type_of_name(*body.attachment_name);
            if (file.has_medium(*body.attachment_name)) {
                attachment.size_bytes = file.medium_size(*body.attachment_name);
                const std::filesystem::path target = work.fresh_path("whatsapp-medium");
                auto extracted = file.extract_medium(*body.attachment_name, target);
                if (extracted) {
                    attachment.source_path = target;
                } else if (extracted.error().failure_class == FailureClass::output) {
                    return fail(std::move(extracted.error()));
                } else {
                    attachment.missing = true;  // a damaged entry: kept, shown as missing
                }
            } else {
                attachment.missing = true;
            }
            if (attachment.missing) ++missing_media;
            message.attachments.push_back(std::move(attachment));
        }
        conversation.messages.push_back(std::move(message));
    }

    const std::size_t others = conversation.participants.size();
    // Without the user's name one of the labels is the user.
    const std::size_t one_to_one_limit = ctx.self_name ? 1 : 2;
    conversation.kind = others > one_to_one_limit ? model::ConversationKind::group
                                                  : model::ConversationKind::one_to_one;
    if (conversation.kind == model::ConversationKind::one_to_one && ctx.self_name &&
        conversation.participants.size() == 1) {
        conversation.participants.front().is_contact = true;
    }

    source.channel = "whatsapp_android";
    source.kind = "whatsapp_android_export";
    source.path = ctx.path;
    source.self_name = ctx.self_name;
    source.self_name_unconfirmed = !ctx.self_name.has_value();
    std::string description =
        "WhatsApp chat export " + std::filesystem::path(ctx.path).filename().string();
    if (missing_media > 0) {
        description += " (" + std::to_string(missing_media) +
                       (missing_media == 1 ? " attachment" : " attachments") +
                       " not included in the export)";
    }
    source.description = description;
    return conversation;
}

}  // namespace

EngineResult<model::ChannelExtract> read_whatsapp_android_channel(ChannelContext& context) {
    const ConsumerRequest& request = context.request;
    const Selection& selection = context.selection;
    WorkDir& work = context.work;
    if (request.whatsapp_android_exports.empty()) {
        return fail(request_error("whatsapp_android_exports_required",
                                  "the whatsapp_android channel needs at least one export"));
    }
    const std::string zone_name = request.whatsapp_android_export_tz.value_or("UTC");
    auto zone = LocalTimeZone::locate(zone_name);
    if (!zone) return fail(std::move(zone.error()));

    model::ChannelExtract extract;
    extract.channel = "whatsapp_android";
    for (std::size_t i = 0; i < request.whatsapp_android_exports.size(); ++i) {
        std::optional<std::string> self_name;
        if (i < request.whatsapp_android_self_names.size()) {
            self_name = request.whatsapp_android_self_names[i];
        }
        const ExportContext ctx{i + 1, request.whatsapp_android_exports[i], self_name};
        model::SourceDescription source;
        source.time_zone = zone_name;
        auto conversation = read_export(ctx, zone.value(), selection, work, source);
        if (!conversation) return fail(std::move(conversation.error()));
        extract.sources.push_back(std::move(source));
        if (!conversation->messages.empty()) {
            if (!extract.contact_name &&
                conversation->kind == model::ConversationKind::one_to_one) {
                for (const auto& participant : conversation->participants) {
                    if (participant.is_contact) extract.contact_name = participant.handle;
                }
            }
            extract.conversations.push_back(std::move(conversation.value()));
        }
    }
    return extract;
}

}  // namespace pv::engine::android
