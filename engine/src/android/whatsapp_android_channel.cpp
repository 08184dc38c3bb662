#include "android/whatsapp_android_channel.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "android/local_time_zone.h"
#include "android/media_type.h"
#include "android/whatsapp_chat_text.h"
#include "android/whatsapp_export_file.h"
#include "android/whatsapp_export_title.h"
#include "android/whatsapp_message_body.h"
#include "core/fresh_memory.h"
#include "model/display_name.h"

namespace pv::engine::android {
namespace {

// The chat's name from the export's title: the file the user picked
// ("WhatsApp Chat with Anna.zip"), else the chat text inside its ZIP (a ZIP
// renamed after it was made keeps "WhatsApp Chat with Anna.txt").
std::optional<std::string> title_of(const std::filesystem::path& path,
                                    const WhatsAppExportFile& file) {
    auto name = chat_name_from_title(path.filename().string());
    if (!name) name = chat_name_from_title(file.chat_entry_name());
    if (name) *name = model::display_name(*name);
    if (name && name->empty()) name.reset();
    return name;
}

// The other person's name in a chat of two, and where it came from.
struct ContactName {
    std::string name;
    std::string source;  // for the source description; empty when it need not be said
};

struct ExportContext {
    std::size_t number;  // 1-based position in the request
    const std::string& path;
    const std::optional<std::string>& self_name;
};

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the PDF's first page says about how this export was read, beyond its
// name.
std::string reading_notes(const ChatText& chat, std::size_t missing_media,
                          const std::optional<ContactName>& contact) {
    std::vector<std::string> notes;
    if (contact && !contact->source.empty()) {
        notes.push_back("the contact's name, " + contact->name + ", " + contact->source);
    }
    if (missing_media > 0) {
        notes.push_back(plural(missing_media, "attachment", "attachments") +
                        " not included in the export");
    }
    if (chat.inferred_years > 0) {
        notes.push_back(plural(chat.inferred_years, "message is", "messages are") +
                        " dated without a year in the export; the year was inferred from the "
                        "order of the messages" +
                        (chat.years_from_export_date ? std::string(" and the export file's date")
                                                     : std::string()));
    }
    if (chat.undated > 0) {
        notes.push_back(plural(chat.undated, "message has", "messages have") +
                        " no readable date or time in the export and " +
                        (chat.undated == 1 ? "is" : "are") +
                        " shown at the time of the message above, in the export's order");
    }
    if (chat.leading_lines > 0) {
        notes.push_back(plural(chat.leading_lines, "line", "lines") +
                        " before the first dated message kept as a note at the start");
    }
    std::string out;
    for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? "; " : "") + notes[i];
    return out;
}

// The export's own date, from its file, for chats that never write a year.
std::optional<LocalDateTime> export_date(const WhatsAppExportFile& file) {
    if (!file.modified()) return std::nullopt;
    const std::time_t seconds = *file.modified();
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc)) return std::nullopt;
    LocalDateTime date;
    date.year = utc.tm_year + 1900;
    date.month = utc.tm_mon + 1;
    date.day = utc.tm_mday;
    return date;
}

EngineResult<model::Conversation> read_export(const ExportContext& ctx, const LocalTimeZone& zone,
                                              const Selection& selection, WorkDir& work,
                                              MessageBudget& budget,
                                              model::SourceDescription& source,
                                              std::optional<ContactName>& contact) {
    auto opened = WhatsAppExportFile::open(ctx.path);
    if (!opened) return fail(std::move(opened.error()));
    WhatsAppExportFile& file = opened.value();
    // The entries' and the messages' strings, about twice the text's bytes,
    // come from the heap by the hundred thousand.
    const LargeHeapSteps heap_steps(2 * file.chat_text().size());
    ChatTextOptions options;
    options.exported = export_date(file);
    auto parsed = parse_chat_text(file.take_chat_text(), options);
    if (!parsed) return fail(std::move(parsed.error()));
    // Each entry's words move on into its message.
    ChatText& chat = parsed.value();

    const std::string prefix = "whatsapp_android:" + std::to_string(ctx.number);
    model::Conversation conversation;
    conversation.id = prefix;
    conversation.channel = "whatsapp_android";
    conversation.title = title_of(ctx.path, file);
    if (conversation.title) {
        if (auto taken = budget.take_text(*conversation.title); !taken)
            return fail(std::move(taken).error());
    }
    std::size_t participants_taken = 0;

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

    // Undated entries take the instant of the entry above them (those before
    // any dated one, of the first dated one), so they keep their place.
    std::optional<std::int64_t> previous_ms;
    // An undated entry's time is only as exact as the header it takes it from.
    bool previous_seconds = false;
    for (const ChatEntry& entry : chat.entries) {
        if (entry.dated) {
            previous_ms = zone.to_utc_ms(entry.local, std::nullopt);
            previous_seconds = entry.seconds_written;
            break;
        }
    }

    std::size_t missing_media = 0;
    bool dated_seen = false;
    conversation.messages.reserve(chat.entries.size());
    // Every entry a message: mapped at once (with a date range, as filled).
    if (!selection.dates.start_utc_ms && !selection.dates.end_utc_ms) {
        map_fresh_memory(conversation.messages.data(),
                         chat.entries.size() * sizeof(model::Message));
    }
    for (ChatEntry& entry : chat.entries) {
        if (entry.dated) {
            previous_ms = zone.to_utc_ms(entry.local, dated_seen ? previous_ms : std::nullopt);
            previous_seconds = entry.seconds_written;
            dated_seen = true;
        }
        const std::int64_t time_ms = previous_ms.value_or(0);
        if (!selection.dates.contains(time_ms)) continue;

        model::Message message;
        const std::string line = std::to_string(entry.line);
        message.id.reserve(prefix.size() + 1 + line.size());
        message.id.append(prefix).append(1, ':').append(line);
        message.service = model::Service::whatsapp;
        message.time_utc_ms = time_ms;
        if (!previous_seconds) message.time_precision = model::TimePrecision::minute;
        if (entry.kind == ChatEntryKind::system) {
            message.direction =
                ctx.self_name ? model::Direction::received : model::Direction::unconfirmed;
            message.sender = "";
            message.text = entry.text;
            message.system_event =
                model::SystemEvent{to_text(entry.system_kind), std::move(entry.text)};
            if (auto taken = budget.take(message); !taken) return fail(std::move(taken).error());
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
        message.sender_name = std::move(entry.sender);

        MessageBody body = read_message_body(
            std::move(entry.text), [&](const std::string& name) { return file.has_medium(name); });
        std::string().swap(entry.text);
        message.text = std::move(body.text);
        message.edited = body.edited;
        message.unsent = body.deleted;
        if (body.media_omitted) {
            model::Attachment attachment;
            attachment.mime_type = body.omitted_mime_type;
            if (body.attachment_name) {
                attachment.original_name = *body.attachment_name;
                if (attachment.mime_type.empty()) {
                    attachment.mime_type = media_type_of_name(*body.attachment_name);
                }
            }
            attachment.missing = true;
            message.attachments.push_back(std::move(attachment));
            ++missing_media;
        } else if (body.attachment_name) {
            const std::string& name = *body.attachment_name;
            // A ZIP that holds the name twice gives the message both files.
            const std::size_t copies = std::max<std::size_t>(1, file.medium_count(name));
            for (std::size_t copy = 0; copy < copies; ++copy) {
                model::Attachment attachment;
                attachment.original_name = name;
                attachment.mime_type = media_type_of_name(name);
                if (copy < file.medium_count(name)) {
                    attachment.size_bytes = file.medium_size(name, copy);
                    const std::filesystem::path target = work.fresh_path("whatsapp-medium");
                    auto extracted = file.extract_medium(name, target, copy);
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
        }
        if (auto taken = budget.take(message); !taken) return fail(std::move(taken).error());
        if (auto taken = budget.take_participants(conversation.participants, participants_taken);
            !taken) {
            return fail(std::move(taken).error());
        }
        conversation.messages.push_back(std::move(message));
    }

    const std::size_t others = conversation.participants.size();
    // Without the user's name one of the labels is the user.
    const std::size_t one_to_one_limit = ctx.self_name ? 1 : 2;
    conversation.kind = chat.group_events || others > one_to_one_limit
                            ? model::ConversationKind::group
                            : model::ConversationKind::one_to_one;
    contact.reset();
    if (conversation.kind == model::ConversationKind::one_to_one) {
        auto& participants = conversation.participants;
        for (const auto& participant : participants) {
            // A label that is the contact's number.
            if (participant.is_contact) contact = ContactName{participant.handle, {}};
        }
        if (!contact && ctx.self_name && participants.size() == 1) {
            participants.front().is_contact = true;
            contact = ContactName{participants.front().handle, "is the chat's one other writer"};
        }
        // The export's title names the other person as the phone shows them.
        if (!contact && conversation.title) {
            for (auto& participant : participants) {
                if (participant.handle == *conversation.title) participant.is_contact = true;
            }
            contact = ContactName{*conversation.title, "is taken from the export's title"};
        }
    }

    source.channel = "whatsapp_android";
    source.kind = "whatsapp_android_export";
    source.path = ctx.path;
    source.self_name = ctx.self_name;
    source.self_name_unconfirmed = !ctx.self_name.has_value();
    // The file's name as a name is shown: a line break in it is no line
    // break of the description.
    std::string description =
        "WhatsApp chat export " +
        model::display_name(std::filesystem::path(ctx.path).filename().string());
    const std::string notes = reading_notes(chat, missing_media, contact);
    if (!notes.empty()) description += " (" + notes + ")";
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
    bool number_in_source = false;
    for (std::size_t i = 0; i < request.whatsapp_android_exports.size(); ++i) {
        std::optional<std::string> self_name;
        if (i < request.whatsapp_android_self_names.size()) {
            // Compared with the senders as the chat text gives them, cleaned
            // the same way.
            self_name = request.whatsapp_android_self_names[i];
            if (self_name) self_name = model::display_name(*self_name);
        }
        const ExportContext ctx{i + 1, request.whatsapp_android_exports[i], self_name};
        model::SourceDescription source;
        source.time_zone = zone_name;
        std::optional<ContactName> contact;
        auto conversation =
            read_export(ctx, zone.value(), selection, work, context.budget, source, contact);
        if (!conversation) {
            // Which of the exports it was, for whoever reads the engine's
            // message; the host shows the sentence of the code.
            EngineError error = std::move(conversation.error());
            error.message = "WhatsApp export " + std::to_string(ctx.number) + " (" +
                            std::filesystem::path(ctx.path).filename().string() +
                            "): " + error.message;
            return fail(std::move(error));
        }
        extract.sources.push_back(std::move(source));
        if (!conversation->messages.empty()) {
            // Only a sender's label can be her number.
            for (const auto& participant : conversation->participants)
                if (selection.contact.matches(participant.handle)) number_in_source = true;
            if (!extract.contact_name && contact) extract.contact_name = contact->name;
            extract.conversations.push_back(std::move(conversation.value()));
        }
    }
    extract.contact_number_in_source = number_in_source;
    return extract;
}

}  // namespace pv::engine::android
