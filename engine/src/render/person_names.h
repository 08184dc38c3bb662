// How the PDF names the people of a conversation other than the phone's
// owner: the name the source gives, with the number (or address) beside it
// where the source gives both, the same way in bubbles, reactions and group
// titles. The chosen person is named as the first page names her.
#pragma once

#include <map>
#include <string>

#include "model/message_model.h"

namespace pv::engine {

// Names and titles are the source's own, of any length; one of megabytes (a
// crafted backup or export) would fill pages of the first page, the titles
// and every bubble it sent. Past this bound a name is cut between two
// characters and ends in an ellipsis; real names and group titles are far
// shorter.
std::string bounded_name(const std::string& name);

struct PersonName {
    std::string name;    // as the source gives it; empty when it gives none
    std::string number;  // a phone number or address; empty when it gives none
};

// "Noor Haddad (+447911123456)", "Noor Haddad", "+447911654321"; the name
// set apart in its own direction, so a number stays after a right-to-left
// name.
std::string person_text(const PersonName& person);

class ConversationNames {
  public:
    // contact_name, contact_number: the chosen person as the first page
    // names her (either may be empty).
    ConversationNames(const model::Conversation& conversation, const std::string& contact_name,
                      const std::string& contact_number);

    // The participant with this id; empty when there is none.
    const PersonName& participant(const std::string& id) const;
    // Who sent a message that is not the owner's.
    PersonName sender(const model::Message& message) const;

  private:
    std::map<std::string, PersonName> by_id_;
    std::map<std::string, bool> is_contact_;
};

}  // namespace pv::engine
