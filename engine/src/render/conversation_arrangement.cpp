#include "render/conversation_arrangement.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/utf8.h"
#include "stage/attachment_export_names.h"

namespace pv::engine {
namespace {

using render::RenderAttachment;
using render::RenderMessage;
using render::RenderSection;

const char* service_label(model::Service s) {
    switch (s) {
        case model::Service::sms:
            return "SMS";
        case model::Service::mms:
            return "MMS";
        case model::Service::imessage:
            return "iMessage";
        case model::Service::rcs:
            return "RCS";
        case model::Service::whatsapp:
            return "WhatsApp";
    }
    return "";
}

// Names and titles are the source's own, of any length; one of megabytes (a
// crafted backup or export) would fill pages of the first page, the titles
// and every bubble it sent. Past this bound a name is cut between two
// characters and ends in an ellipsis; real names and group titles are far
// shorter.
constexpr std::size_t kNameBytes = 1024;

std::string bounded_name(const std::string& name) {
    if (name.size() <= kNameBytes) return name;
    return truncate_utf8(name, kNameBytes) + "\u2026";
}

bool is_whatsapp(const std::string& channel) {
    return channel.rfind("whatsapp", 0) == 0;
}

std::string reaction_text(const model::Reaction& r, const std::string& who) {
    static const std::map<std::string, std::string> verbs{
        {"loved", "Loved"},        {"liked", "Liked"},           {"disliked", "Disliked"},
        {"laughed", "Laughed at"}, {"emphasized", "Emphasized"}, {"questioned", "Questioned"}};
    auto it = verbs.find(r.kind);
    if (it != verbs.end()) return it->second + " by " + who;
    if (r.emoji) return "Reacted " + *r.emoji + " by " + who;
    return "Reacted by " + who;
}

struct Names {
    std::map<std::string, std::string> by_id;  // participant id to label
};

Names participant_names(const model::Conversation& c) {
    Names names;
    for (const auto& p : c.participants) {
        std::string label = p.display_name && !p.display_name->empty() ? *p.display_name : p.handle;
        names.by_id[p.id] = bounded_name(label);
    }
    return names;
}

std::string sender_label(const model::Message& m, const Names& names) {
    if (m.sender == model::kSelfSender && m.direction != model::Direction::unconfirmed)
        return "You";
    if (m.sender_name && !m.sender_name->empty()) return bounded_name(*m.sender_name);
    auto it = names.by_id.find(m.sender);
    if (it != names.by_id.end() && !it->second.empty()) return it->second;
    return "Unknown sender";
}

std::string group_title(const model::Conversation& c) {
    if (c.title && !c.title->empty()) return "Group chat: " + bounded_name(*c.title);
    std::string members;
    for (const auto& p : c.participants) {
        std::string label = p.display_name && !p.display_name->empty() ? *p.display_name : p.handle;
        members += (members.empty() ? "" : ", ") + label;
    }
    return "Group chat" + (members.empty() ? std::string() : " with " + bounded_name(members));
}

std::string section_subtitle(const std::vector<RenderMessage>& messages) {
    std::vector<std::string> services;
    for (const auto& m : messages)
        if (std::find(services.begin(), services.end(), m.service_label) == services.end())
            services.push_back(m.service_label);
    std::string text;
    for (std::size_t i = 0; i < services.size(); ++i) {
        if (i) text += i + 1 == services.size() ? " and " : ", ";
        text += services[i];
    }
    // System lines ("Jane left the group") are not messages anyone sent.
    std::size_t n = static_cast<std::size_t>(std::count_if(
        messages.begin(), messages.end(), [](const RenderMessage& m) { return !m.system_event; }));
    std::string count = std::to_string(n) + (n == 1 ? " message" : " messages");
    const auto unconfirmed = std::count_if(messages.begin(), messages.end(), [](const auto& m) {
        return !m.system_event && m.direction_unconfirmed;
    });
    if (unconfirmed > 0) count += " (" + std::to_string(unconfirmed) + " direction not confirmed)";
    return text.empty() ? count : text + "  \u00b7  " + count;
}

void sort_chronologically(std::vector<RenderMessage>& messages) {
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const RenderMessage& a, const RenderMessage& b) { return a.time_ms < b.time_ms; });
}

}  // namespace

std::string contact_display_name(const StagedExtract& extract) {
    if (extract.contact_name && !extract.contact_name->empty())
        return bounded_name(*extract.contact_name);
    for (const auto& channel : extract.document.channels) {
        if (channel.contact_name && !channel.contact_name->empty())
            return bounded_name(*channel.contact_name);
        for (const auto& c : channel.conversations)
            for (const auto& p : c.participants)
                if (p.is_contact && p.display_name && !p.display_name->empty())
                    return bounded_name(*p.display_name);
    }
    return "";
}

std::string contact_phone_number(const StagedExtract& extract) {
    const auto& selection = extract.document.selection;
    if (selection.is_object()) {
        auto contact = selection.find("contact");
        if (contact != selection.end() && contact->is_object()) {
            for (const char* key : {"e164", "input"}) {
                auto v = contact->find(key);
                if (v != contact->end() && v->is_string() && !v->get<std::string>().empty())
                    return bounded_name(v->get<std::string>());
            }
        }
    }
    return "";
}

render::ConversationDocument arrange_conversation(const ArrangementInput& input) {
    const StagedExtract& extract = *input.extract;
    render::ConversationDocument doc;
    render::DocumentSummary& s = doc.summary;
    s.contact_name = contact_display_name(extract);
    s.contact_phone_number = contact_phone_number(extract);
    s.document_id8 = input.document_id8;
    s.created_at_ms = input.created_at_ms;
    s.arrangement_label = input.order == OrderMode::by_app ? "By messaging app" : "By date";

    // Attachment names in extract order, the order the delivery uses too.
    std::vector<ExportableAttachment> exportable;
    for (const auto& channel : extract.document.channels)
        for (const auto& c : channel.conversations)
            for (const auto& m : c.messages)
                for (const auto& a : m.attachments)
                    exportable.push_back({a.original_name, a.stage_name, a.missing});
    std::vector<std::string> export_names = attachment_export_names(exportable);
    std::size_t next_name = 0;

    struct Group {
        std::string channel;
        RenderSection section;
    };
    std::vector<RenderMessage> direct_all;
    std::map<bool, std::vector<RenderMessage>> direct_by_app;  // key: WhatsApp
    std::vector<Group> groups;
    std::set<std::string> services_found;

    for (const auto& channel : extract.document.channels) {
        for (const auto& source : channel.sources) {
            if (!source.description.empty())
                s.source_description +=
                    (s.source_description.empty() ? "" : "\n") + source.description;
            if (source.self_name_unconfirmed) s.sender_direction_unconfirmed = true;
        }
        for (const auto& c : channel.conversations) {
            Names names = participant_names(c);
            std::vector<RenderMessage> rendered;
            for (const auto& m : c.messages) {
                RenderMessage r;
                r.time_ms = m.time_utc_ms;
                r.from_me = m.direction == model::Direction::sent;
                r.direction_unconfirmed = m.direction == model::Direction::unconfirmed;
                if (r.direction_unconfirmed) s.sender_direction_unconfirmed = true;
                r.sender_label = sender_label(m, names);
                r.service_label = service_label(m.service);
                services_found.insert(r.service_label);
                r.text = m.system_event
                             ? (m.system_event->text.empty() ? m.text : m.system_event->text)
                             : m.text;
                r.system_event = m.system_event.has_value();
                r.edited = m.edited;
                r.unsent = m.unsent;
                r.text_unreadable = m.text_unreadable;
                for (const auto& e : m.edit_history) r.earlier_versions.push_back(e.text);
                for (const auto& reaction : m.reactions) {
                    std::string who = reaction.sender == model::kSelfSender ? "You" : "";
                    if (who.empty()) {
                        auto it = names.by_id.find(reaction.sender);
                        who = it != names.by_id.end() ? it->second : std::string("someone");
                    }
                    r.reactions.push_back(reaction_text(reaction, who));
                }
                for (const auto& a : m.attachments) {
                    RenderAttachment ra;
                    ra.display_name = a.original_name;
                    ra.mime_type = a.mime_type;
                    ra.size_bytes = a.size_bytes.value_or(0);
                    ra.missing = a.missing || a.stage_name.empty();
                    ra.export_name = next_name < export_names.size() ? export_names[next_name] : "";
                    ++next_name;
                    if (!ra.missing)
                        ra.staged_path = (input.stage / "attachments" / a.stage_name).string();
                    ++s.attachment_count;
                    if (ra.missing) ++s.missing_attachment_count;
                    r.attachments.push_back(std::move(ra));
                }
                if (!r.system_event) {
                    ++s.message_count;
                    ++(r.direction_unconfirmed ? s.unconfirmed_count
                       : r.from_me             ? s.sent_count
                                               : s.received_count);
                }
                if (!s.has_messages || r.time_ms < s.first_message_ms)
                    s.first_message_ms = r.time_ms;
                if (!s.has_messages || r.time_ms > s.last_message_ms) s.last_message_ms = r.time_ms;
                s.has_messages = true;
                rendered.push_back(std::move(r));
            }
            if (c.kind == model::ConversationKind::group) {
                Group g;
                g.channel = channel.channel;
                g.section.title = group_title(c);
                g.section.is_group = true;
                g.section.messages = std::move(rendered);
                groups.push_back(std::move(g));
            } else if (input.order == OrderMode::by_app) {
                auto& bucket = direct_by_app[is_whatsapp(channel.channel)];
                std::move(rendered.begin(), rendered.end(), std::back_inserter(bucket));
            } else {
                std::move(rendered.begin(), rendered.end(), std::back_inserter(direct_all));
            }
        }
    }

    std::string who = s.contact_name.empty() ? s.contact_phone_number : s.contact_name;
    if (who.empty()) who = "the contact";
    if (input.order == OrderMode::by_date) {
        if (!direct_all.empty()) {
            RenderSection section;
            section.title = "Conversation with " + who;
            sort_chronologically(direct_all);
            section.messages = std::move(direct_all);
            doc.sections.push_back(std::move(section));
        }
    } else {
        for (bool whatsapp : {false, true}) {
            auto it = direct_by_app.find(whatsapp);
            if (it == direct_by_app.end() || it->second.empty()) continue;
            RenderSection section;
            section.title =
                (whatsapp ? "WhatsApp with " : "Messages (SMS and iMessage) with ") + who;
            sort_chronologically(it->second);
            section.messages = std::move(it->second);
            doc.sections.push_back(std::move(section));
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        if (input.order == OrderMode::by_app && is_whatsapp(a.channel) != is_whatsapp(b.channel))
            return !is_whatsapp(a.channel);
        std::int64_t ta = a.section.messages.empty() ? 0 : a.section.messages.front().time_ms;
        std::int64_t tb = b.section.messages.empty() ? 0 : b.section.messages.front().time_ms;
        return ta < tb;
    });
    s.group_count = groups.size();
    for (auto& g : groups) {
        sort_chronologically(g.section.messages);
        doc.sections.push_back(std::move(g.section));
    }
    for (auto& section : doc.sections) section.subtitle = section_subtitle(section.messages);

    // The message types the user chose, else the services found.
    const auto& selection = extract.document.selection;
    if (selection.is_object() && selection.contains("message_types") &&
        selection["message_types"].is_array()) {
        for (const auto& t : selection["message_types"])
            if (t.is_object() && t.contains("label") && t["label"].is_string())
                s.message_types.push_back(t["label"].get<std::string>());
    }
    if (s.message_types.empty())
        for (const char* label : {"SMS", "MMS", "iMessage", "RCS", "WhatsApp"})
            if (services_found.count(label)) s.message_types.push_back(label);
    if (selection.is_object() && selection.contains("date_range") &&
        selection["date_range"].is_object()) {
        const auto& range = selection["date_range"];
        auto day = [&](const char* key) {
            return range.contains(key) && range[key].is_string() ? range[key].get<std::string>()
                                                                 : std::string();
        };
        std::string from = day("start_day"), to = day("end_day");
        if (from.empty() && to.empty()) {
            s.requested_range_label = "All available dates";
        } else {
            s.requested_range_label =
                (from.empty() ? std::string("the earliest message") : from) + " to " +
                (to.empty() ? std::string("the latest message") : to) + " (whole UTC days)";
        }
    }
    return doc;
}

}  // namespace pv::engine
