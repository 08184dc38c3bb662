#include "render/person_names.h"

#include "core/utf8.h"
#include "render/display_text.h"

namespace pv::engine {
namespace {

constexpr std::size_t kNameBytes = 1024;

bool ends_with(const std::string& text, const char* end) {
    const std::string tail(end);
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// WhatsApp's own ids of people and chats: not addresses anyone writes to.
bool is_whatsapp_id(const std::string& handle) {
    for (const char* server : {"@s.whatsapp.net", "@c.us", "@lid", "@g.us", "@broadcast"})
        if (ends_with(handle, server)) return true;
    return false;
}

// The number in a WhatsApp id of a person by number ("447911123456@s.whatsapp.net").
std::string whatsapp_id_number(const std::string& handle) {
    const std::size_t at = handle.find('@');
    if (at == 0 || at == std::string::npos ||
        handle.compare(at, std::string::npos, "@s.whatsapp.net"))
        return "";
    for (std::size_t i = 0; i < at; ++i)
        if (handle[i] < '0' || handle[i] > '9') return "";
    return "+" + handle.substr(0, at);
}

}  // namespace

std::string bounded_name(const std::string& name) {
    if (name.size() <= kNameBytes) return name;
    return truncate_utf8(name, kNameBytes) + "\u2026";
}

ConversationNames::ConversationNames(const model::Conversation& conversation,
                                     const std::string& contact_name,
                                     const std::string& contact_number) {
    for (const auto& p : conversation.participants) {
        PersonName person;
        if (p.display_name && !p.display_name->empty()) person.name = bounded_name(*p.display_name);
        const bool address = p.handle.find('@') != std::string::npos && !is_whatsapp_id(p.handle);
        const std::string id_number = whatsapp_id_number(p.handle);
        if (render::is_phone_text(p.handle) || !id_number.empty()) {
            // The handle is the number the reader matched her by: the first
            // page's spelling of it.
            if (p.is_contact && !contact_number.empty())
                person.number = contact_number;
            else
                person.number = id_number.empty() ? bounded_name(p.handle) : id_number;
        } else if (address) {
            person.number = bounded_name(p.handle);
        } else if (person.name.empty()) {
            // A label that is a name (a WhatsApp export's), or an id with
            // nothing else to say who it is.
            person.name = bounded_name(p.handle);
        }
        if (p.is_contact && !contact_name.empty()) person.name = contact_name;
        by_id_[p.id] = std::move(person);
        is_contact_[p.id] = p.is_contact;
    }
}

const PersonName& ConversationNames::participant(const std::string& id) const {
    static const PersonName none;
    auto it = by_id_.find(id);
    return it == by_id_.end() ? none : it->second;
}

PersonName ConversationNames::sender(const model::Message& message) const {
    PersonName person = participant(message.sender);
    // The name a message was sent under (a WhatsApp member's at the time),
    // but the chosen person keeps the name the first page gives her.
    auto contact = is_contact_.find(message.sender);
    const bool is_contact = contact != is_contact_.end() && contact->second;
    if (message.sender_name && !message.sender_name->empty() && !is_contact)
        person.name = bounded_name(*message.sender_name);
    return person;
}

}  // namespace pv::engine
