#include "render/conversation_arrangement.h"

#include <algorithm>
#include <map>
#include <set>

#include "render/display_text.h"
#include "render/person_names.h"
#include "stage/attachment_export_names.h"

namespace pv::engine {
namespace {

using render::count_text;
using render::person_text;
using render::plural;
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

// "You", else the sender's name with her number beside it, else the number.
void name_sender(const model::Message& m, const ConversationNames& names, RenderMessage& r) {
    if (m.sender == model::kSelfSender && m.direction != model::Direction::unconfirmed) {
        r.sender_label = "You";
        return;
    }
    const PersonName who = names.sender(m);
    render::PersonParts parts = render::person_parts(who.name, who.number);
    r.sender_label = parts.lead.empty() ? std::string("Unknown sender") : parts.lead;
    if (!parts.tail.empty()) r.sender_number = who.number;
}

std::string group_title(const model::Conversation& c, const ConversationNames& names) {
    if (c.title && !c.title->empty()) return "Group chat: " + bounded_name(*c.title);
    std::string members;
    for (const auto& p : c.participants) {
        const PersonName& who = names.participant(p.id);
        const render::PersonParts parts = render::person_parts(who.name, who.number);
        members += (members.empty() ? "" : ", ") + parts.lead + parts.tail;
    }
    return "Group chat" + (members.empty() ? std::string() : " with " + bounded_name(members));
}

// Whether the chosen person is in a group chat, as far as its source says:
// the cover's contents list it beside each group.
std::string participation(const model::Conversation& c) {
    std::set<std::string> hers;
    for (const auto& p : c.participants)
        if (p.is_contact) hers.insert(p.id);
    if (hers.empty()) return "the source does not show the contact in this chat";
    std::uint64_t wrote = 0;
    for (const auto& m : c.messages)
        if (!m.system_event && hers.count(m.sender)) ++wrote;
    if (wrote == 0) return "the contact is a member but wrote none of them";
    return count_text(wrote) + " from the contact";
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
    std::string count = plural(n, "message", "messages");
    const auto unconfirmed = static_cast<std::uint64_t>(
        std::count_if(messages.begin(), messages.end(),
                      [](const auto& m) { return !m.system_event && m.direction_unconfirmed; }));
    if (unconfirmed > 0) count += " (" + count_text(unconfirmed) + " direction not confirmed)";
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
    s.phone_number_in_source = extract.contact_number_in_source;
    const std::string number_shown = render::shown_contact_number(s);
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
        std::string participation;
    };
    std::vector<RenderMessage> direct_all;
    std::map<bool, std::vector<RenderMessage>> direct_by_app;  // key: WhatsApp
    std::vector<Group> groups;
    std::set<std::string> services_found;
    bool android_texts = false, iphone_texts = false;

    for (const auto& channel : extract.document.channels) {
        if (channel.channel == "sms_android") android_texts = true;
        if (channel.channel == "sms_ios") iphone_texts = true;
        for (const auto& source : channel.sources) {
            if (!source.description.empty())
                s.source_description +=
                    (s.source_description.empty() ? "" : "\n") + source.description;
            if (source.self_name_unconfirmed) s.sender_direction_unconfirmed = true;
            if (source.kind == "whatsapp_android_export" && source.time_zone &&
                std::find(s.export_time_zones.begin(), s.export_time_zones.end(),
                          *source.time_zone) == s.export_time_zones.end())
                s.export_time_zones.push_back(*source.time_zone);
        }
        for (const auto& c : channel.conversations) {
            const ConversationNames names(c, s.contact_name, number_shown);
            std::vector<RenderMessage> rendered;
            for (const auto& m : c.messages) {
                RenderMessage r;
                r.time_ms = m.time_utc_ms;
                r.time_in_minutes = m.time_precision == model::TimePrecision::minute;
                if (r.time_in_minutes) s.times_in_minutes = true;
                r.from_me = m.direction == model::Direction::sent;
                r.direction_unconfirmed = m.direction == model::Direction::unconfirmed;
                if (r.direction_unconfirmed) s.sender_direction_unconfirmed = true;
                name_sender(m, names, r);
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
                        const PersonName& by = names.participant(reaction.sender);
                        who = person_text(by.name, by.number);
                        if (who.empty()) who = "someone";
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
                if (!s.has_messages || r.time_ms < s.first_message_ms) {
                    s.first_message_ms = r.time_ms;
                    s.first_message_in_minutes = r.time_in_minutes;
                }
                if (!s.has_messages || r.time_ms > s.last_message_ms) {
                    s.last_message_ms = r.time_ms;
                    s.last_message_in_minutes = r.time_in_minutes;
                }
                s.has_messages = true;
                rendered.push_back(std::move(r));
            }
            if (c.kind == model::ConversationKind::group) {
                Group g;
                g.channel = channel.channel;
                g.section.title = group_title(c, names);
                const bool titled = c.title && !c.title->empty();
                g.section.head_lead = titled ? "Group chat: " : "";
                g.section.head_name = titled ? bounded_name(*c.title) : g.section.title;
                g.participation = participation(c);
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

    // The one-to-one sections are with her: named as the cover names her,
    // her number after her name where a source holds it.
    const render::PersonParts her =
        render::person_parts(render::shown_contact_name(s), number_shown);
    auto add_direct = [&](const std::string& lead, std::vector<RenderMessage>& messages) {
        RenderSection section;
        section.head_lead = lead;
        section.head_name = her.lead;
        section.head_tail = her.tail;
        // Named, she is her name; unnamed, what the cover calls her.
        section.title = lead + (s.contact_name.empty() ? her.lead + her.tail : s.contact_name);
        sort_chronologically(messages);
        section.messages = std::move(messages);
        section.subtitle = section_subtitle(section.messages);
        doc.sections.push_back(std::move(section));
    };
    if (input.order == OrderMode::by_date) {
        if (!direct_all.empty()) add_direct("Conversation with ", direct_all);
    } else {
        // The kinds of text message of the phones read.
        const char* texts = android_texts && iphone_texts ? "Messages (SMS, MMS and iMessage) with "
                            : android_texts               ? "Messages (SMS and MMS) with "
                                                          : "Messages (SMS and iMessage) with ";
        for (bool whatsapp : {false, true}) {
            auto it = direct_by_app.find(whatsapp);
            if (it == direct_by_app.end() || it->second.empty()) continue;
            add_direct(whatsapp ? "WhatsApp with " : texts, it->second);
        }
    }
    s.text_messages_label = android_texts && iphone_texts ? "SMS/MMS/iMessage"
                            : android_texts               ? "SMS/MMS"
                                                          : "SMS/iMessage";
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
        g.section.subtitle = section_subtitle(g.section.messages) + "  \u00b7  " + g.participation;
        doc.sections.push_back(std::move(g.section));
    }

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
