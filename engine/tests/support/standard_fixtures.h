// The standard synthetic backups the engine's tests and tools share, with the
// counts their content is known to give.
#pragma once

#include <filesystem>

#include "support/ios_fixture.h"

namespace pv::engine::testing {

inline constexpr const char* kPersonE164 = "+14155550100";
inline constexpr const char* kRangeStart = "2024-03-01";
inline constexpr const char* kRangeEnd = "2024-03-02";

// sms.db: the person under three handles (E.164 on iMessage, a national
// number on SMS, an e-mail address her address-book card lists), one-to-one chats on each, a group
// with the person, chats without the person, messages on both edges of kRangeStart..kRangeEnd and
// one day outside each, text only in attributedBody, a reaction, an attachment present and one
// missing; from iOS 16 also an edited and an unsent message. WhatsApp: a one-to-one chat by number,
// one through an @lid id, a group with the person, and chats without her.
void build_standard_backup(IosBackupFixture& fixture, bool with_whatsapp = true);

struct StandardCounts {
    int sms_in_range;
    int sms_all;
    int sms_conversations;  // the one-to-one conversation and the group
};
StandardCounts standard_sms_counts(IosVersion version);

// WhatsApp one-to-one: 2 conversations, 3 messages (1 with media);
// group: 1 conversation, 2 messages.
inline constexpr int kWhatsAppDirectConversations = 2;
inline constexpr int kWhatsAppDirectMessages = 3;
inline constexpr int kWhatsAppGroupMessages = 2;

}  // namespace pv::engine::testing
