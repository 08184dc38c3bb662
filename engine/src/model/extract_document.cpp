#include "model/extract_document.h"

#include <string>

#include "core/utc_time.h"

namespace pv::engine::model {

namespace {

using nlohmann::ordered_json;

template <typename T>
ordered_json optional_value(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json utc_time(std::int64_t ms) {
    ordered_json out;
    out["utc_ms"] = ms;
    out["utc"] = iso_utc_ms(ms);
    return out;
}

ordered_json to_json(const Attachment& a) {
    ordered_json out;
    out["stage_name"] = a.stage_name.empty() ? ordered_json(nullptr) : ordered_json(a.stage_name);
    out["original_name"] = a.original_name;
    out["mime_type"] = a.mime_type;
    out["size_bytes"] = optional_value(a.size_bytes);
    out["sha256"] = a.sha256.empty() ? ordered_json(nullptr) : ordered_json(a.sha256);
    out["missing"] = a.missing;
    return out;
}

ordered_json to_json(const Message& m) {
    ordered_json out;
    out["id"] = m.id;
    out["service"] = to_text(m.service);
    out["time_utc_ms"] = m.time_utc_ms;
    out["time_utc"] = iso_utc_ms(m.time_utc_ms);
    out["direction"] = to_text(m.direction);
    out["sender"] = m.sender;
    out["sender_name"] = optional_value(m.sender_name);
    out["text"] = m.text;
    ordered_json attachments = ordered_json::array();
    for (const auto& a : m.attachments) attachments.push_back(to_json(a));
    out["attachments"] = std::move(attachments);
    ordered_json reactions = ordered_json::array();
    for (const auto& r : m.reactions) {
        ordered_json reaction;
        reaction["kind"] = r.kind;
        reaction["emoji"] = optional_value(r.emoji);
        reaction["sender"] = r.sender;
        reaction["time_utc_ms"] = r.time_utc_ms;
        reactions.push_back(std::move(reaction));
    }
    out["reactions"] = std::move(reactions);
    out["edited"] = m.edited;
    out["edited_utc_ms"] = optional_value(m.edited_utc_ms);
    ordered_json history = ordered_json::array();
    for (const auto& e : m.edit_history) {
        ordered_json version;
        version["time_utc_ms"] = optional_value(e.time_utc_ms);
        version["text"] = e.text;
        history.push_back(std::move(version));
    }
    out["edit_history"] = std::move(history);
    out["unsent"] = m.unsent;
    out["unsent_utc_ms"] = optional_value(m.unsent_utc_ms);
    if (m.system_event) {
        ordered_json event;
        event["kind"] = m.system_event->kind;
        event["text"] = m.system_event->text;
        out["system_event"] = std::move(event);
    } else {
        out["system_event"] = nullptr;
    }
    return out;
}

ordered_json to_json(const Conversation& c) {
    ordered_json out;
    out["id"] = c.id;
    out["channel"] = c.channel;
    out["kind"] = to_text(c.kind);
    out["title"] = optional_value(c.title);
    ordered_json participants = ordered_json::array();
    for (const auto& p : c.participants) {
        ordered_json participant;
        participant["id"] = p.id;
        participant["handle"] = p.handle;
        participant["display_name"] = optional_value(p.display_name);
        participant["is_contact"] = p.is_contact;
        participants.push_back(std::move(participant));
    }
    out["participants"] = std::move(participants);
    out["message_count"] = c.messages.size();
    if (!c.messages.empty()) {
        out["first_message"] = utc_time(c.messages.front().time_utc_ms);
        out["last_message"] = utc_time(c.messages.back().time_utc_ms);
    } else {
        out["first_message"] = nullptr;
        out["last_message"] = nullptr;
    }
    return out;
}

std::string dump(const ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The object's text without its closing brace, so members can follow.
std::string open_object(const ordered_json& value) {
    std::string text = dump(value);
    text.pop_back();
    return text;
}

ordered_json to_json(const SourceDescription& s) {
    ordered_json out;
    out["channel"] = s.channel;
    out["kind"] = s.kind;
    out["description"] = s.description;
    out["path"] = optional_value(s.path);
    out["device_name"] = optional_value(s.device_name);
    out["product_version"] = optional_value(s.product_version);
    out["backup_time_utc_ms"] = optional_value(s.backup_time_utc_ms);
    out["self_name"] = optional_value(s.self_name);
    out["self_name_unconfirmed"] = s.self_name_unconfirmed;
    out["time_zone"] = optional_value(s.time_zone);
    return out;
}

}  // namespace

ExtractCounts count(const ExtractDocument& document) {
    ExtractCounts counts;
    counts.channel_count = document.channels.size();
    for (const auto& channel : document.channels) {
        counts.conversation_count += channel.conversations.size();
        for (const auto& conversation : channel.conversations) {
            counts.message_count += conversation.messages.size();
            for (const auto& message : conversation.messages) {
                counts.attachment_count += message.attachments.size();
                for (const auto& a : message.attachments) {
                    if (a.missing) ++counts.missing_attachment_count;
                }
            }
        }
    }
    return counts;
}

bool write_json(const ExtractDocument& document, std::int64_t generated_utc_ms,
                const std::function<bool(std::string_view)>& sink) {
    ExtractCounts counts = count(document);
    ordered_json head;
    head["schema"] = kExtractSchema;
    head["generated_utc_ms"] = generated_utc_ms;
    head["selection"] = document.selection;
    ordered_json counts_json;
    counts_json["channel_count"] = counts.channel_count;
    counts_json["conversation_count"] = counts.conversation_count;
    counts_json["message_count"] = counts.message_count;
    counts_json["attachment_count"] = counts.attachment_count;
    counts_json["missing_attachment_count"] = counts.missing_attachment_count;
    head["counts"] = std::move(counts_json);

    // Range of the messages actually found, for the first page.
    std::optional<std::int64_t> first, last;
    ordered_json sources = ordered_json::array();
    std::optional<std::string> contact_name;
    for (const auto& channel : document.channels) {
        if (!contact_name && channel.contact_name) contact_name = channel.contact_name;
        for (const auto& s : channel.sources) sources.push_back(to_json(s));
        for (const auto& c : channel.conversations) {
            if (c.messages.empty()) continue;
            if (!first || c.messages.front().time_utc_ms < *first) {
                first = c.messages.front().time_utc_ms;
            }
            if (!last || c.messages.back().time_utc_ms > *last) {
                last = c.messages.back().time_utc_ms;
            }
        }
    }
    head["contact_name"] = optional_value(contact_name);
    head["first_message"] = first ? utc_time(*first) : ordered_json(nullptr);
    head["last_message"] = last ? utc_time(*last) : ordered_json(nullptr);
    head["sources"] = std::move(sources);

    // Messages are written one at a time so that a large conversation never
    // exists twice in memory.
    if (!sink(open_object(head) + ",\"channels\":[")) return false;
    bool first_channel = true;
    for (const auto& channel : document.channels) {
        ordered_json entry;
        entry["channel"] = channel.channel;
        std::uint64_t messages = 0;
        for (const auto& c : channel.conversations) messages += c.messages.size();
        entry["conversation_count"] = channel.conversations.size();
        entry["message_count"] = messages;
        std::string text = first_channel ? "" : ",";
        first_channel = false;
        if (!sink(text + open_object(entry) + ",\"conversations\":[")) return false;
        bool first_conversation = true;
        for (const auto& c : channel.conversations) {
            std::string open = first_conversation ? "" : ",";
            first_conversation = false;
            if (!sink(open + open_object(to_json(c)) + ",\"messages\":[")) return false;
            bool first_message = true;
            for (const auto& m : c.messages) {
                std::string line = first_message ? "" : ",";
                first_message = false;
                if (!sink(line + dump(to_json(m)))) return false;
            }
            if (!sink("]}")) return false;
        }
        if (!sink("]}")) return false;
    }
    return sink("]}");
}

}  // namespace pv::engine::model
