// The normalised conversation model every source reader produces and the
// stage writer turns into "extract.json". engine/README.md describes the
// schema; keep the two in step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/sparse.h"

namespace pv::engine::model {

enum class ConversationKind : std::uint8_t { one_to_one, group };
enum class Direction : std::uint8_t { sent, received, unconfirmed };
enum class Service : std::uint8_t { sms, mms, imessage, rcs, whatsapp };
// How exact the source gives a message's time: to the minute where a
// WhatsApp export's header leaves the seconds out, else as exact as
// time_utc_ms holds it.
enum class TimePrecision : std::uint8_t { exact, minute };

const char* to_text(ConversationKind kind);
const char* to_text(Direction direction);
const char* to_text(Service service);
const char* to_text(TimePrecision precision);  // "exact", "minute"

// Someone in a conversation other than the device's owner.
struct Participant {
    std::string id;      // unique inside the conversation, e.g. "p1"
    std::string handle;  // as the source writes it: a number, an e-mail, a JID
    std::optional<std::string> display_name;
    bool is_contact = false;  // matches the chosen person
};

// The sender id of the device's owner. Participants use their own ids.
inline constexpr const char* kSelfSender = "self";

struct Attachment {
    std::string original_name;
    std::string mime_type;
    std::optional<std::uint64_t> size_bytes;  // as the source declares it
    // Where the stage writer copies the file from; absent or unreadable means
    // missing (for example never downloaded from iCloud).
    std::optional<std::filesystem::path> source_path;
    // Set for a file inside a folder read as a whole (an iPhone backup):
    // source_path is then relative to it and reached without following any
    // link below it (core/files.h, SourceFolder).
    std::optional<std::filesystem::path> source_folder;
    bool missing = false;
    // Filled by the stage writer: "<sha256>.<ext>" inside attachments/.
    std::string stage_name;
    std::string sha256;
};

struct Reaction {
    std::string kind;  // loved, liked, disliked, laughed, emphasized, questioned, emoji
    std::optional<std::string> emoji;
    std::string sender;  // participant id or kSelfSender
    std::int64_t time_utc_ms = 0;
};

// An earlier version of an edited message's text.
struct EditVersion {
    std::optional<std::int64_t> time_utc_ms;
    std::string text;
};

struct SystemEvent {
    std::string kind;  // group_event, group_renamed, participant_added, ...
    std::string text;
};

// The common members first, packed; what most messages lack is Sparse.
struct Message {
    std::string id;      // unique in the extract, e.g. "sms_ios:1234"
    std::string sender;  // participant id, kSelfSender, or "" when unknown
    std::string text;
    std::int64_t time_utc_ms = 0;
    Service service = Service::sms;
    Direction direction = Direction::received;
    TimePrecision time_precision = TimePrecision::exact;
    bool edited = false;
    bool unsent = false;
    // The source holds a text for the message that cannot be read; `text`
    // is then empty and the PDF says so.
    bool text_unreadable = false;
    Sparse<std::string> sender_name;
    SparseList<Attachment> attachments;
    SparseList<Reaction> reactions;
    Sparse<std::int64_t> edited_utc_ms;
    SparseList<EditVersion> edit_history;
    Sparse<std::int64_t> unsent_utc_ms;
    Sparse<SystemEvent> system_event;
};

struct Conversation {
    std::string id;  // unique in the extract, e.g. "sms_ios:chat:12"
    std::string channel;
    ConversationKind kind = ConversationKind::one_to_one;
    std::optional<std::string> title;
    std::vector<Participant> participants;
    std::vector<Message> messages;  // ascending time_utc_ms, ties in source order
};

// Where one channel's messages came from, for the PDF's first page.
struct SourceDescription {
    std::string channel;
    std::string kind;  // iphone_backup, android_sms_backup, whatsapp_android_export
    std::string description;
    std::optional<std::string> path;
    std::optional<std::string> device_name;
    std::optional<std::string> product_version;
    std::optional<std::int64_t> backup_time_utc_ms;
    std::optional<std::string> self_name;
    bool self_name_unconfirmed = false;
    std::optional<std::string> time_zone;
};

struct ChannelExtract {
    std::string channel;  // sms_ios, whatsapp_ios, sms_android, whatsapp_android
    std::vector<SourceDescription> sources;
    std::vector<Conversation> conversations;
    // The chosen person's name as this source knows it, if it does.
    std::optional<std::string> contact_name;
    // The source holds the chosen person's number: its reader found her by
    // it. A WhatsApp export names people, not numbers; its chats are taken
    // whatever number was entered, so there it holds only where a sender's
    // label is her number.
    bool contact_number_in_source = true;
};

}  // namespace pv::engine::model
