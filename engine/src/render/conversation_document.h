// What the PDF shows, already arranged: the summary of the first page and
// the conversations in the order they are printed. The renderer draws this
// and nothing else, so it can be built from a stage or by hand in a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv::render {

struct RenderAttachment {
    std::string display_name;  // the file name the sender gave it
    std::string mime_type;     // may be empty
    std::uint64_t size_bytes = 0;
    std::string staged_path;  // the verified copy in the stage; empty when missing
    std::string export_name;  // its name inside "attachments"; empty when missing
    bool missing = false;     // the source did not hold the file
};

struct RenderMessage {
    std::int64_t time_ms = 0;      // UTC, milliseconds since 1970
    bool time_in_minutes = false;  // the source gives the time to the minute
    bool from_me = false;
    // The source does not say whether the owner sent it or received it (a
    // WhatsApp export without the owner's name): neither from_me nor received.
    bool direction_unconfirmed = false;
    std::string sender_label;  // "You", the contact, or a group member: the name, else the number
    // The sender's number (or address) beside a name, when the source gives both.
    std::string sender_number;
    std::string service_label;  // "SMS", "iMessage", "WhatsApp", ...
    std::string text;
    std::vector<RenderAttachment> attachments;
    std::vector<std::string> reactions;         // "Loved by Jane", already worded
    std::vector<std::string> earlier_versions;  // the texts an edit replaced, oldest first
    bool edited = false;
    bool unsent = false;
    // The source's text could not be read: a fixed note stands in its place.
    bool text_unreadable = false;
    bool system_event = false;  // "Jane left the group": drawn centred, no bubble
};

struct RenderSection {
    std::string title;     // "Conversation with Jane Doe", "Group chat: Family"
    std::string subtitle;  // services and counts, one line
    // The running head of the section's pages: lead, then the name cut to
    // what fits, then the tail ("Conversation with ", "Jane Doe",
    // " (+15550100123)"). Without them, the title.
    std::string head_lead;
    std::string head_name;
    std::string head_tail;
    bool is_group = false;
    std::vector<RenderMessage> messages;  // chronological
};

struct DocumentSummary {
    std::string contact_name;
    std::string contact_phone_number;
    // False when no source holds the number: it is only what was entered.
    bool phone_number_in_source = true;
    std::string document_id8;
    std::int64_t first_message_ms = 0;
    std::int64_t last_message_ms = 0;
    bool first_message_in_minutes = false;  // as exact as its source gives it
    bool last_message_in_minutes = false;
    bool times_in_minutes = false;  // some message's time is given to the minute
    bool has_messages = false;
    std::vector<std::string> message_types;  // "SMS", "iMessage", "WhatsApp"
    std::uint64_t message_count = 0;
    std::uint64_t sent_count = 0;
    std::uint64_t received_count = 0;
    std::uint64_t unconfirmed_count = 0;  // counted neither as sent nor as received
    std::uint64_t attachment_count = 0;
    std::uint64_t missing_attachment_count = 0;
    std::uint64_t group_count = 0;
    std::string arrangement_label;  // "By date" or "By messaging app"
    // The text messages of the phones read: "SMS/iMessage", "SMS/MMS".
    std::string text_messages_label = "SMS/iMessage";
    std::string source_description;  // "iPhone backup (Jane's iPhone, ...)"
    // The time zones the WhatsApp exports' local times were read in.
    std::vector<std::string> export_time_zones;
    std::int64_t created_at_ms = 0;
    std::string requested_range_label;  // the range the user chose, when one was
    // A WhatsApp export without the user's own name: which side sent a
    // message was inferred, not read.
    bool sender_direction_unconfirmed = false;
};

struct ConversationDocument {
    DocumentSummary summary;
    std::vector<RenderSection> sections;
};

}  // namespace pv::render
