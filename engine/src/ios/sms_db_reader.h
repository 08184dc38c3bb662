// The sms.db reader, split the way the database is: its state here, one
// file for each table or kind of row it reads (sms_db_handles.cpp,
// sms_db_address_book.cpp, sms_db_chats.cpp, sms_db_messages.cpp,
// sms_db_reactions_edits.cpp, sms_db_attachments.cpp), and the order they
// are read in with the channel's entry point in sms_ios_reader.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ios/ios_backup.h"
#include "ios/row_index.h"
#include "ios/sqlite_db.h"
#include "pipeline/channel_reader.h"

namespace pv::engine::ios::sms_db {

using model::Conversation;
using model::ConversationKind;
using model::Message;

inline constexpr ErrorCode kUnreadable = "source_snapshot_unreadable";
inline constexpr int kChatStyleGroup = 43;
inline constexpr const char* kContactParticipant = "contact";
// No more of a text or an attributedBody is read: a body within the bound
// comes with its row, a larger one only up to the bound, through SQLite's
// blob reads.
inline constexpr std::size_t kMaxTextBytes = kMaxMessageTextBytes;

// The message columns read (sms_db_messages.cpp, kMessageColumns), by place.
enum Col {
    kRowId,
    kGuid,
    kText,
    kAttributedBody,
    kHandleId,
    kService,
    kDate,
    kIsFromMe,
    kAssocGuid,
    kAssocType,
    kAssocEmoji,
    kDateEdited,
    kDateRetracted,
    kSummaryInfo,
    kItemType,
    kGroupActionType,
    kGroupTitle,
    kHasAttachments,
    kOtherHandle,
};

// SELECT of those columns FROM message m, each NULL that this iOS version
// lacks.
std::string message_select(const std::set<std::string>& columns);

// Handles and e-mail addresses as compared: ASCII letters in lower case.
std::string lower_ascii(std::string text);

// A text without the object replacement characters that stand for its
// attachments.
std::string strip_object_replacement(std::string text);

struct PendingReaction {
    std::string target_guid;
    model::Reaction reaction;
    bool removal = false;
    std::int64_t row_id = 0;
};

struct Handle {
    std::string id;
    bool is_contact = false;
    // The first handle of the same person (one number spelt several ways,
    // or the person's number and e-mail): her participant id in groups.
    // Known once know_people() has run.
    std::int64_t person = 0;
    // The person's key (ContactMatcher::Person), when the handle was read
    // as a number to tell whether it is hers; taken by know_people().
    std::optional<std::string> key;
};

struct ChatInfo {
    std::int64_t row_id = 0;
    int style = 0;
    std::optional<std::string> display_name;
    std::string identifier;
    std::vector<std::int64_t> members;
};

class SmsReader {
  public:
    SmsReader(ChannelContext& context, IosBackup& backup, SqliteDb& db)
        : context_(context), backup_(backup), db_(db) {}

    EngineResult<model::ChannelExtract> read();
    // The person's card in the phone's address book, when the backup holds
    // one: her name, and her e-mail addresses as further handles.
    EngineStatus load_address_book(SqliteDb& book);

  private:
    EngineStatus load_handles();
    // Reads every handle as the person behind it and sets Handle::person;
    // once, when a group chat first needs it.
    void know_people();
    EngineStatus load_chats();
    EngineStatus read_messages(SqliteStatement& stmt, std::size_t conversation,
                               ConversationKind kind);
    EngineStatus add_row(SqliteStatement& row, std::size_t conversation, ConversationKind kind);
    EngineStatus read_unlisted(const std::string& select);
    EngineStatus load_attachments();
    EngineStatus apply_reactions();
    EngineResult<std::string> sender_for(std::int64_t handle_id, ConversationKind kind,
                                         std::size_t conversation);
    // A row that reacts to a message (added or taken back) is kept aside
    // until every message is read; false for any other row.
    bool take_reaction(const SqliteStatement& row, std::int64_t row_id, const std::string& sender,
                       std::int64_t time_ms);
    // An edited or unsent message's dates and earlier texts.
    void read_edits(const SqliteStatement& row, Message& message);

    ChannelContext& context_;
    IosBackup& backup_;
    SqliteDb& db_;
    std::set<std::string> message_columns_;
    std::unordered_map<std::int64_t, Handle> handles_;
    bool people_known_ = false;
    std::vector<std::int64_t> contact_handles_;
    std::vector<ChatInfo> person_chats_;
    std::vector<Conversation> conversations_;
    // Every message row read (each is read once, whatever chats list it):
    // the place of the kept ones in kept_, kSeen for the others.
    static constexpr std::uint32_t kSeen = RowIndex::kFree - 1;
    RowIndex rows_;
    // Each kept message, in the order read: where it is, and its guid, the
    // guids side by side in one text (a map by guid is built only when there
    // are reactions to place).
    struct KeptRow {
        std::uint32_t conversation;
        std::uint32_t position;
        std::size_t guid_at;
        std::size_t guid_size;
    };
    // The kept message a row id names, or null.
    const KeptRow* kept(std::int64_t row_id) const;
    std::string kept_guids_;
    std::vector<KeptRow> kept_;
    std::vector<PendingReaction> reactions_;
    std::set<std::string> contact_emails_;
    std::optional<std::string> contact_name_;
    // Kept messages whose text could not be read, or was cut at the bound.
    std::uint64_t unreadable_texts_ = 0;
    std::uint64_t cut_texts_ = 0;
};

}  // namespace pv::engine::ios::sms_db
