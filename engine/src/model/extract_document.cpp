#include "model/extract_document.h"

#include <string>
#include <type_traits>

#include "core/utc_time.h"
#include "model/json_text.h"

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

namespace jt = json_text;

// Writes items as a JSON array, each by write_item. A write_item that returns
// false stops the array (a sink failed); write_array returns false then.
template <typename Items, typename WriteItem>
bool write_array(std::string& out, const Items& items, WriteItem write_item) {
    out += '[';
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        if constexpr (std::is_same_v<decltype(write_item(item)), bool>) {
            if (!write_item(item)) return false;
        } else {
            write_item(item);
        }
    }
    out += ']';
    return true;
}

void write_time(std::string& out, std::int64_t ms) {
    out += "{\"utc_ms\":";
    jt::integer(out, ms);
    out += ",\"utc\":\"";
    append_iso_utc_ms(out, ms);
    out += "\"}";
}

void write_attachment(std::string& out, const Attachment& a) {
    out += "{\"stage_name\":";
    a.stage_name.empty() ? jt::null(out) : jt::text(out, a.stage_name);
    out += ",\"original_name\":";
    jt::text(out, a.original_name);
    out += ",\"mime_type\":";
    jt::text(out, a.mime_type);
    out += ",\"size_bytes\":";
    a.size_bytes ? jt::unsigned_integer(out, *a.size_bytes) : jt::null(out);
    out += ",\"sha256\":";
    a.sha256.empty() ? jt::null(out) : jt::text(out, a.sha256);
    out += ",\"missing\":";
    jt::boolean(out, a.missing);
    out += '}';
}

void write_message(std::string& out, const Message& m) {
    out += "{\"id\":";
    jt::text(out, m.id);
    out += ",\"service\":";
    jt::text(out, to_text(m.service));
    out += ",\"time_utc_ms\":";
    jt::integer(out, m.time_utc_ms);
    out += ",\"time_utc\":\"";
    append_iso_utc_ms(out, m.time_utc_ms);
    out += '"';
    if (m.time_precision != TimePrecision::exact) {
        out += ",\"time_precision\":";
        jt::text(out, to_text(m.time_precision));
    }
    out += ",\"direction\":";
    jt::text(out, to_text(m.direction));
    out += ",\"sender\":";
    jt::text(out, m.sender);
    out += ",\"sender_name\":";
    jt::optional_text(out, m.sender_name);
    out += ",\"text\":";
    jt::text(out, m.text);
    if (m.text_unreadable) out += ",\"text_unreadable\":true";
    out += ",\"attachments\":";
    write_array(out, m.attachments, [&](const Attachment& a) { write_attachment(out, a); });
    out += ",\"reactions\":";
    write_array(out, m.reactions, [&](const auto& r) {
        out += "{\"kind\":";
        jt::text(out, r.kind);
        out += ",\"emoji\":";
        jt::optional_text(out, r.emoji);
        out += ",\"sender\":";
        jt::text(out, r.sender);
        out += ",\"time_utc_ms\":";
        jt::integer(out, r.time_utc_ms);
        out += '}';
    });
    out += ",\"edited\":";
    jt::boolean(out, m.edited);
    out += ",\"edited_utc_ms\":";
    jt::optional_integer(out, m.edited_utc_ms);
    out += ",\"edit_history\":";
    write_array(out, m.edit_history, [&](const auto& e) {
        out += "{\"time_utc_ms\":";
        jt::optional_integer(out, e.time_utc_ms);
        out += ",\"text\":";
        jt::text(out, e.text);
        out += '}';
    });
    out += ",\"unsent\":";
    jt::boolean(out, m.unsent);
    out += ",\"unsent_utc_ms\":";
    jt::optional_integer(out, m.unsent_utc_ms);
    out += ",\"system_event\":";
    if (m.system_event) {
        out += "{\"kind\":";
        jt::text(out, m.system_event->kind);
        out += ",\"text\":";
        jt::text(out, m.system_event->text);
        out += '}';
    } else {
        jt::null(out);
    }
    out += '}';
}

// Everything of a conversation before its messages.
void open_conversation(std::string& out, const Conversation& c) {
    out += "{\"id\":";
    jt::text(out, c.id);
    out += ",\"channel\":";
    jt::text(out, c.channel);
    out += ",\"kind\":";
    jt::text(out, to_text(c.kind));
    out += ",\"title\":";
    jt::optional_text(out, c.title);
    out += ",\"participants\":";
    write_array(out, c.participants, [&](const auto& p) {
        out += "{\"id\":";
        jt::text(out, p.id);
        out += ",\"handle\":";
        jt::text(out, p.handle);
        out += ",\"display_name\":";
        jt::optional_text(out, p.display_name);
        out += ",\"is_contact\":";
        jt::boolean(out, p.is_contact);
        out += '}';
    });
    out += ",\"message_count\":";
    jt::unsigned_integer(out, c.messages.size());
    out += ",\"first_message\":";
    c.messages.empty() ? jt::null(out) : write_time(out, c.messages.front().time_utc_ms);
    out += ",\"last_message\":";
    c.messages.empty() ? jt::null(out) : write_time(out, c.messages.back().time_utc_ms);
    out += ",\"messages\":";
}

// Pieces reach the sink about this size: large enough that writing and
// hashing them costs nothing per message, small enough to stay in cache.
constexpr std::size_t kPieceBytes = 1 << 20;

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
    // The number is the source's when a source that has her messages holds it.
    bool number_in_source = false;
    for (const auto& channel : document.channels) {
        if (!contact_name && channel.contact_name) contact_name = channel.contact_name;
        if (!channel.conversations.empty() && channel.contact_number_in_source)
            number_in_source = true;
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
    head["contact_number_in_source"] = number_in_source;
    head["first_message"] = first ? utc_time(*first) : ordered_json(nullptr);
    head["last_message"] = last ? utc_time(*last) : ordered_json(nullptr);
    head["sources"] = std::move(sources);

    // The text goes out in pieces, so a large conversation never exists twice
    // in memory.
    std::string out = open_object(head) + ",\"channels\":";
    out.reserve(kPieceBytes + (64 << 10));
    bool written = write_array(out, document.channels, [&](const ChannelExtract& channel) {
        std::uint64_t messages = 0;
        for (const auto& c : channel.conversations) messages += c.messages.size();
        out += "{\"channel\":";
        jt::text(out, channel.channel);
        out += ",\"conversation_count\":";
        jt::unsigned_integer(out, channel.conversations.size());
        out += ",\"message_count\":";
        jt::unsigned_integer(out, messages);
        out += ",\"conversations\":";
        bool conversations_written =
            write_array(out, channel.conversations, [&](const Conversation& c) {
                open_conversation(out, c);
                bool messages_written = write_array(out, c.messages, [&](const Message& m) {
                    write_message(out, m);
                    if (out.size() < kPieceBytes) return true;
                    if (!sink(out)) return false;
                    out.clear();
                    return true;
                });
                out += '}';
                return messages_written;
            });
        out += '}';
        return conversations_written;
    });
    if (!written) return false;
    out += '}';
    return sink(out);
}

}  // namespace pv::engine::model
