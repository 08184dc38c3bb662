#include "ios/sms_ios_reader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/plist_limits.h"
#include "core/utf8.h"
#include "ios/apple_time.h"
#include "ios/backup_source.h"
#include "ios/ios_backup.h"
#include "ios/message_summary.h"
#include "ios/typedstream.h"
#include "render/display_text.h"

namespace pv::engine::ios {

namespace {

namespace fs = std::filesystem;
using model::Conversation;
using model::ConversationKind;
using model::Message;

constexpr ErrorCode kUnreadable = "source_snapshot_unreadable";
constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";
constexpr int kChatStyleGroup = 43;
constexpr const char* kContactParticipant = "contact";
constexpr std::int64_t kReserveBound = 1 << 21;
// No more of a text or an attributedBody is read: a body within the bound
// comes with its row, a larger one only up to the bound, through SQLite's
// blob reads.
constexpr std::size_t kMaxTextBytes = kMaxMessageTextBytes;

// The message columns read, each NULL when this iOS version lacks it.
constexpr const char* kMessageColumns[] = {
    "ROWID",
    "guid",
    "text",
    "attributedBody",
    "handle_id",
    "service",
    "date",
    "is_from_me",
    "associated_message_guid",
    "associated_message_type",
    "associated_message_emoji",
    "date_edited",
    "date_retracted",
    "message_summary_info",
    "item_type",
    "group_action_type",
    "group_title",
    "cache_has_attachments",
    "other_handle",
};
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

std::string message_select(const std::set<std::string>& columns) {
    std::string sql = "SELECT ";
    bool first = true;
    for (const char* name : kMessageColumns) {
        if (!first) sql += ", ";
        first = false;
        std::string column = std::string("m.") + name;
        if (!columns.count(name)) {
            sql += "NULL";
        } else if (column == "m.text") {
            sql += bounded_text_sql(column, kMaxTextBytes);
        } else if (column == "m.attributedBody") {
            // A body too large to read with its row comes as its length.
            sql += bounded_blob_sql(column, kMaxTextBytes, "length(" + column + ")");
        } else if (column == "m.message_summary_info") {
            sql += bounded_blob_sql(column, property_lists::kMaxPlistBytes, "NULL");
        } else {
            sql += column;
        }
    }
    return sql + " FROM message m";
}

const char* kReactionKinds[] = {"loved",      "liked",      "disliked", "laughed",
                                "emphasized", "questioned", "emoji"};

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
    std::int64_t person = 0;
};

struct ChatInfo {
    std::int64_t row_id = 0;
    int style = 0;
    std::optional<std::string> display_name;
    std::string identifier;
    std::vector<std::int64_t> members;
};

std::string strip_object_replacement(std::string text) {
    for (auto pos = text.find(kObjectReplacement); pos != std::string::npos;
         pos = text.find(kObjectReplacement, pos)) {
        text.erase(pos, kObjectReplacement.size());
    }
    return text;
}

// "p:0/<guid>" and "bp:<guid>" name the message reacted to.
std::string reaction_target(const std::string& guid) {
    if (guid.rfind("bp:", 0) == 0) return guid.substr(3);
    if (guid.rfind("p:", 0) == 0) {
        auto slash = guid.find('/');
        if (slash != std::string::npos) return guid.substr(slash + 1);
    }
    return guid;
}

// sms.db names attachments by their path on the phone; in the backup the
// same file is MediaDomain + the path below the home folder.
std::optional<std::string> attachment_relative_path(const std::string& filename) {
    for (std::string_view prefix : {"~/", "/var/mobile/", "/private/var/mobile/"}) {
        if (filename.rfind(prefix, 0) == 0) return filename.substr(prefix.size());
    }
    return std::nullopt;
}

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
    EngineStatus load_chats();
    EngineStatus read_messages(SqliteStatement& stmt, std::size_t conversation,
                               ConversationKind kind);
    EngineStatus add_row(SqliteStatement& row, std::size_t conversation, ConversationKind kind);
    EngineStatus read_unlisted(const std::string& select);
    EngineStatus load_attachments();
    EngineStatus apply_reactions();
    EngineResult<std::string> sender_for(std::int64_t handle_id, ConversationKind kind,
                                         std::size_t conversation);

    ChannelContext& context_;
    IosBackup& backup_;
    SqliteDb& db_;
    std::set<std::string> message_columns_;
    std::unordered_map<std::int64_t, Handle> handles_;
    std::vector<std::int64_t> contact_handles_;
    std::vector<ChatInfo> person_chats_;
    std::vector<Conversation> conversations_;
    std::unordered_set<std::int64_t> seen_rows_;
    // Where each kept message is: row id -> (conversation, index).
    std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> by_row_;
    // Each kept message's guid, in the order read, side by side in one text:
    // a map by guid is built only when there are reactions to place.
    struct KeptRow {
        std::int64_t row_id;
        std::size_t guid_at;
        std::size_t guid_size;
    };
    std::string kept_guids_;
    std::vector<KeptRow> kept_;
    std::vector<PendingReaction> reactions_;
    std::set<std::string> contact_emails_;
    std::optional<std::string> contact_name_;
    // Kept messages whose text could not be read, or was cut at the bound.
    std::uint64_t unreadable_texts_ = 0;
    std::uint64_t cut_texts_ = 0;
};

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

EngineStatus SmsReader::load_address_book(SqliteDb& book) {
    auto columns = book.columns("ABMultiValue");
    if (!columns) return fail(std::move(columns).error());
    if (!columns->count("record_id") || !columns->count("property") || !columns->count("value")) {
        return Ok{};
    }
    // property 3 is a phone number, 4 an e-mail address.
    auto stmt = book.prepare(
        "SELECT record_id, property, value FROM ABMultiValue WHERE property IN (3, 4) "
        "ORDER BY record_id");
    if (!stmt) return fail(std::move(stmt).error());
    std::map<std::int64_t, std::vector<std::string>> emails;
    std::set<std::int64_t> people;
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        std::string value = to_valid_utf8(stmt->text(2));
        if (stmt->integer(1) == 3) {
            if (context_.selection.contact.matches(value)) people.insert(stmt->integer(0));
        } else if (!value.empty()) {
            emails[stmt->integer(0)].push_back(lower_ascii(value));
        }
    }
    for (auto person : people) {
        for (const auto& email : emails[person]) contact_emails_.insert(email);
    }
    auto person_columns = book.columns("ABPerson");
    if (!person_columns) return fail(std::move(person_columns).error());
    if (people.size() == 1 && person_columns->count("First")) {
        auto name = book.prepare("SELECT First, Last, Organization FROM ABPerson WHERE ROWID = ?");
        if (!name) return fail(std::move(name).error());
        name->bind(1, *people.begin());
        auto row = name->step();
        if (!row) return fail(std::move(row).error());
        if (*row) {
            std::string full = to_valid_utf8(name->text(0));
            std::string last = to_valid_utf8(name->text(1));
            if (!last.empty()) full += (full.empty() ? "" : " ") + last;
            if (full.empty()) full = to_valid_utf8(name->text(2));
            if (!full.empty()) contact_name_ = full;
        }
    }
    return Ok{};
}

EngineStatus SmsReader::load_handles() {
    auto columns = db_.columns("handle");
    if (!columns) return fail(std::move(columns).error());
    if (!columns->count("ROWID") || !columns->count("id")) return Ok{};
    auto stmt = db_.prepare("SELECT ROWID, id FROM handle");
    if (!stmt) return fail(std::move(stmt).error());
    std::unordered_map<std::string, std::int64_t> first_of_person;
    std::unordered_map<std::int64_t, std::string> keys;
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        Handle handle{to_valid_utf8(stmt->text(1)), false};
        auto person = context_.selection.contact.identify(handle.id);
        handle.is_contact = person.is_contact || contact_emails_.count(lower_ascii(handle.id)) > 0;
        if (handle.is_contact) {
            contact_handles_.push_back(stmt->integer(0));
            person.key = context_.selection.contact.e164();
        }
        handle.person = stmt->integer(0);
        auto [first, inserted] = first_of_person.try_emplace(person.key, handle.person);
        if (!inserted) first->second = std::min(first->second, handle.person);
        keys.emplace(handle.person, std::move(person.key));
        handles_[stmt->integer(0)] = std::move(handle);
    }
    for (auto& [row_id, handle] : handles_) handle.person = first_of_person[keys[row_id]];
    return Ok{};
}

EngineStatus SmsReader::load_chats() {
    for (const char* table : {"chat", "chat_handle_join", "chat_message_join"}) {
        auto found = db_.has_table(table);
        if (!found) return fail(std::move(found).error());
        if (!*found) return Ok{};
    }
    std::map<std::int64_t, std::vector<std::int64_t>> members;
    {
        auto stmt = db_.prepare("SELECT chat_id, handle_id FROM chat_handle_join");
        if (!stmt) return fail(std::move(stmt).error());
        for (;;) {
            auto row = stmt->step();
            if (!row) return fail(std::move(row).error());
            if (!*row) break;
            members[stmt->integer(0)].push_back(stmt->integer(1));
        }
    }
    auto found = db_.columns("chat");
    if (!found) return fail(std::move(found).error());
    const auto& columns = *found;
    std::string sql = std::string("SELECT ROWID, ") + (columns.count("style") ? "style" : "0") +
                      ", " + (columns.count("display_name") ? "display_name" : "NULL") + ", " +
                      (columns.count("chat_identifier") ? "chat_identifier" : "NULL") +
                      " FROM chat ORDER BY ROWID";
    auto stmt = db_.prepare(sql);
    if (!stmt) return fail(std::move(stmt).error());
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        ChatInfo chat;
        chat.row_id = stmt->integer(0);
        chat.style = static_cast<int>(stmt->integer(1));
        chat.display_name = stmt->optional_text(2);
        if (chat.display_name && chat.display_name->empty()) chat.display_name.reset();
        chat.identifier = stmt->text(3);
        chat.members = members[chat.row_id];
        bool has_contact = std::any_of(chat.members.begin(), chat.members.end(), [&](auto id) {
            auto it = handles_.find(id);
            return it != handles_.end() && it->second.is_contact;
        });
        // A one-to-one chat whose member list is missing still names its peer.
        if (!has_contact && chat.members.empty() && chat.style != kChatStyleGroup) {
            has_contact = context_.selection.contact.matches(chat.identifier);
        }
        if (has_contact) person_chats_.push_back(std::move(chat));
    }
    return Ok{};
}

EngineResult<std::string> SmsReader::sender_for(std::int64_t handle_id, ConversationKind kind,
                                                std::size_t conversation) {
    if (kind == ConversationKind::one_to_one) return std::string(kContactParticipant);
    auto it = handles_.find(handle_id);
    if (it == handles_.end()) return std::string();
    std::string id = "h" + std::to_string(it->second.person);
    auto& participants = conversations_[conversation].participants;
    if (std::none_of(participants.begin(), participants.end(),
                     [&](const auto& p) { return p.id == id; })) {
        participants.push_back({id, it->second.id, std::nullopt, it->second.is_contact});
        if (auto taken = context_.budget.take(participants.back()); !taken) {
            return fail(std::move(taken).error());
        }
    }
    return id;
}

EngineStatus SmsReader::add_row(SqliteStatement& row, std::size_t conversation,
                                ConversationKind kind) {
    std::int64_t row_id = row.integer(kRowId);
    if (!seen_rows_.insert(row_id).second) return Ok{};
    bool from_me = row.integer(kIsFromMe) != 0;
    std::int64_t handle_id = row.integer(kHandleId);
    std::int64_t time_ms = apple_time_to_utc_ms(row.integer(kDate));
    std::string sender = model::kSelfSender;
    if (!from_me) {
        auto found = sender_for(handle_id, kind, conversation);
        if (!found) return fail(std::move(found).error());
        sender = std::move(found).value();
    }

    std::int64_t assoc_type = row.integer(kAssocType);
    if ((assoc_type >= 2000 && assoc_type <= 2006) || (assoc_type >= 3000 && assoc_type <= 3006)) {
        PendingReaction pending;
        pending.target_guid = reaction_target(row.text(kAssocGuid));
        pending.removal = assoc_type >= 3000;
        pending.reaction.kind = kReactionKinds[assoc_type % 1000];
        if (assoc_type % 1000 == 6 && !row.is_null(kAssocEmoji)) {
            pending.reaction.emoji = to_valid_utf8(row.text(kAssocEmoji));
        }
        pending.reaction.sender = sender;
        pending.reaction.time_utc_ms = time_ms;
        pending.row_id = row_id;
        reactions_.push_back(std::move(pending));
        return Ok{};
    }
    if (!context_.selection.dates.contains(time_ms)) return Ok{};

    // Made in its place in the list: a failure below fails the whole read.
    auto& messages = conversations_[conversation].messages;
    Message& message = messages.emplace_back();
    message.id = "sms_ios:" + std::to_string(row_id);
    message.time_utc_ms = time_ms;
    message.direction = from_me ? model::Direction::sent : model::Direction::received;
    message.sender = std::move(sender);
    std::string_view service = row.text_view(kService);
    if (service == "iMessage") {
        message.service = model::Service::imessage;
    } else if (service == "RCS") {
        message.service = model::Service::rcs;
    } else if (row.integer(kHasAttachments) != 0 || kind == ConversationKind::group) {
        message.service = model::Service::mms;
    } else {
        message.service = model::Service::sms;
    }
    // Asked first: reading the value as text would change what SQLite says it holds.
    auto past = db_.text_past_bound(row, kText, "message", "text", "ROWID", row_id, kMaxTextBytes);
    std::string_view text = row.is_null(kText) ? std::string_view() : row.text_view(kText);
    if (past) {
        text = past->kept;
        if (!text.empty()) ++cut_texts_;
        if (!past->readable) message.text_unreadable = true;
    }
    std::optional<TypedstreamText> decoded;
    if (text.empty() && !row.is_null(kAttributedBody)) {
        // A text the database holds but that cannot be read keeps its message
        // (date, sender, direction); the PDF says the text is unreadable.
        std::optional<std::string> prefix;
        std::string_view body;
        bool oversized = row.is_integer(kAttributedBody);
        if (!oversized) {
            body = row.blob_view(kAttributedBody);
        } else if ((prefix = db_.value_prefix("message", "attributedBody", "ROWID", row_id,
                                              kMaxTextBytes))) {
            body = *prefix;
        }
        if (!body.empty()) decoded = typedstream_text(body);
        if (decoded) {
            text = decoded->text;
            message.text_unreadable = false;
            if (prefix && decoded->recovered) ++cut_texts_;
        } else if (!body.empty() || oversized) {
            message.text_unreadable = true;
        }
    }
    message.text = strip_object_replacement(to_valid_utf8(text));

    std::int64_t retracted = row.integer(kDateRetracted);
    std::int64_t edited = row.integer(kDateEdited);
    std::optional<MessageSummary> summary;
    if (!row.is_null(kSummaryInfo)) summary = read_message_summary(row.blob_view(kSummaryInfo));
    if (retracted > 0 || (summary && summary->retracted && message.text.empty())) {
        message.unsent = true;
        if (retracted > 0) message.unsent_utc_ms = apple_time_to_utc_ms(retracted);
    }
    if (edited > 0 && !message.unsent) {
        message.edited = true;
        message.edited_utc_ms = apple_time_to_utc_ms(edited);
        if (summary) {
            auto& versions = summary->versions;
            // The last recorded version is the text shown now.
            if (!versions.empty() && versions.back().text == message.text) versions.pop_back();
            for (auto& v : versions) {
                message.edit_history.push_back(
                    {v.time_utc_ms, strip_object_replacement(to_valid_utf8(v.text))});
            }
        }
    }

    std::int64_t item_type = row.integer(kItemType);
    if (item_type != 0 && message.text.empty()) {
        std::int64_t action = row.integer(kGroupActionType);
        auto other = handles_.find(row.integer(kOtherHandle));
        std::string who = other != handles_.end() ? other->second.id : "A participant";
        model::SystemEvent event;
        if (item_type == 1) {
            event.kind = action == 1 ? "participant_removed" : "participant_added";
            event.text = who + (action == 1 ? " was removed from the conversation."
                                            : " was added to the conversation.");
        } else if (item_type == 2) {
            event.kind = "group_renamed";
            event.text =
                "The conversation was named \"" + to_valid_utf8(row.text(kGroupTitle)) + "\".";
        } else if (item_type == 3) {
            event.kind = action == 0 ? "participant_left" : "group_photo_changed";
            event.text = action == 0 ? "A participant left the conversation."
                                     : "The conversation's photo was changed.";
        } else {
            event.kind = "notice";
            event.text = "A conversation notice.";
        }
        message.system_event = std::move(event);
        // A notice's words come from its kind, not from its body.
        message.text_unreadable = false;
    }
    if (message.text_unreadable) ++unreadable_texts_;
    if (auto taken = context_.budget.take(message); !taken) return taken;

    std::string_view guid = row.text_view(kGuid);
    kept_guids_.append(guid);
    kept_.push_back({row_id, kept_guids_.size() - guid.size(), guid.size()});
    by_row_[row_id] = {conversation, messages.size() - 1};
    return Ok{};
}

EngineStatus SmsReader::read_messages(SqliteStatement& stmt, std::size_t conversation,
                                      ConversationKind kind) {
    for (;;) {
        auto row = stmt.step();
        if (!row) return fail(std::move(row).error());
        if (!*row) return Ok{};
        if (auto added = add_row(stmt, conversation, kind); !added) return added;
    }
}

EngineStatus SmsReader::load_attachments() {
    if (by_row_.empty()) return Ok{};
    for (const char* table : {"message_attachment_join", "attachment"}) {
        auto found = db_.has_table(table);
        if (!found) return fail(std::move(found).error());
        if (!*found) return Ok{};
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> joins;
    {
        auto stmt = db_.prepare(
            "SELECT message_id, attachment_id FROM message_attachment_join "
            "ORDER BY message_id, attachment_id");
        if (!stmt) return fail(std::move(stmt).error());
        for (;;) {
            auto row = stmt->step();
            if (!row) return fail(std::move(row).error());
            if (!*row) break;
            if (by_row_.count(stmt->integer(0)))
                joins.emplace_back(stmt->integer(0), stmt->integer(1));
        }
    }
    if (joins.empty()) return Ok{};
    auto found = db_.columns("attachment");
    if (!found) return fail(std::move(found).error());
    const auto& columns = *found;
    auto col = [&](const char* name) { return columns.count(name) ? std::string(name) : "NULL"; };
    auto stmt = db_.prepare("SELECT " + col("filename") + ", " + col("mime_type") + ", " +
                            col("transfer_name") + ", " + col("total_bytes") +
                            " FROM attachment WHERE ROWID=?");
    if (!stmt) return fail(std::move(stmt).error());
    auto index = backup_.index_domain("MediaDomain", "Library/SMS/");
    if (!index) return fail(std::move(index).error());
    for (const auto& [message_row, attachment_row] : joins) {
        stmt->reset();
        stmt->bind(1, attachment_row);
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) {
            return fail(source_error("sms_attachment_message_unmatched",
                                     "sms.db links a message to an attachment it does not hold."));
        }
        model::Attachment attachment;
        std::string filename = to_valid_utf8(stmt->text(0));
        attachment.mime_type = to_valid_utf8(stmt->text(1));
        attachment.original_name = to_valid_utf8(stmt->text(2));
        if (attachment.original_name.empty()) {
            attachment.original_name = fs::path(filename).filename().string();
        }
        if (!stmt->is_null(3) && stmt->integer(3) > 0) {
            attachment.size_bytes = static_cast<std::uint64_t>(stmt->integer(3));
        }
        attachment.missing = true;
        if (auto relative = attachment_relative_path(filename)) {
            auto range = index->files.equal_range(*relative);
            auto count = std::distance(range.first, range.second);
            if (count > 1) {
                return fail(source_error("ambiguous_sms_attachment",
                                         "The backup lists an attachment more than once."));
            }
            if (count == 1) {
                auto stored = backup_.stored_file(range.first->second, "unsafe_attachment_source");
                if (!stored) return fail(std::move(stored).error());
                if (stored->first == StoredFile::present) {
                    attachment.source_folder = backup_.path();
                    attachment.source_path = stored->second;
                    attachment.missing = false;
                }
            }
        }
        if (auto taken = context_.budget.take(attachment); !taken) return taken;
        auto [conversation, position] = by_row_.at(message_row);
        conversations_[conversation].messages[position].attachments.push_back(
            std::move(attachment));
    }
    return Ok{};
}

EngineStatus SmsReader::apply_reactions() {
    if (reactions_.empty()) return Ok{};
    // The last message read with a guid is the one its reactions name.
    std::unordered_map<std::string_view, std::int64_t> row_by_guid_;
    row_by_guid_.reserve(kept_.size());
    for (const auto& kept : kept_) {
        row_by_guid_[std::string_view(kept_guids_).substr(kept.guid_at, kept.guid_size)] =
            kept.row_id;
    }
    std::stable_sort(reactions_.begin(), reactions_.end(), [](const auto& a, const auto& b) {
        if (a.reaction.time_utc_ms != b.reaction.time_utc_ms) {
            return a.reaction.time_utc_ms < b.reaction.time_utc_ms;
        }
        return a.row_id < b.row_id;
    });
    for (auto& pending : reactions_) {
        auto guid = row_by_guid_.find(std::string_view(pending.target_guid));
        if (guid == row_by_guid_.end()) continue;  // reacts to a message outside the selection
        auto [conversation, position] = by_row_.at(guid->second);
        auto& list = conversations_[conversation].messages[position].reactions;
        if (pending.removal) {
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                if (it->sender == pending.reaction.sender && it->kind == pending.reaction.kind) {
                    list.erase(std::next(it).base());
                    break;
                }
            }
        } else {
            if (auto taken = context_.budget.take(pending.reaction); !taken) return taken;
            list.push_back(std::move(pending.reaction));
        }
    }
    return Ok{};
}

EngineStatus SmsReader::read_unlisted(const std::string& select) {
    std::string ids;
    for (auto id : contact_handles_) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    // (date, ROWID) as the whole-row query orders them; the date as SQLite
    // holds it, so that a date of another type sorts as SQLite sorts it.
    std::vector<std::int64_t> left;
    {
        auto stmt = db_.prepare("SELECT m.ROWID FROM message m WHERE m.handle_id IN (" + ids +
                                ") ORDER BY m.date, m.ROWID");
        if (!stmt) return fail(std::move(stmt).error());
        for (;;) {
            auto row = stmt->step();
            if (!row) return fail(std::move(row).error());
            if (!*row) break;
            if (!seen_rows_.count(stmt->integer(0))) left.push_back(stmt->integer(0));
        }
    }
    if (left.empty()) return Ok{};
    auto joined = db_.has_table("chat_message_join");
    if (!joined) return fail(std::move(joined).error());
    if (*joined) {
        // Which of them some chat lists, read once: a lookup per message
        // would need an index older databases lack.
        std::unordered_set<std::int64_t> candidates(left.begin(), left.end());
        std::unordered_set<std::int64_t> listed;
        auto stmt = db_.prepare("SELECT message_id FROM chat_message_join");
        if (!stmt) return fail(std::move(stmt).error());
        for (;;) {
            auto row = stmt->step();
            if (!row) return fail(std::move(row).error());
            if (!*row) break;
            if (candidates.count(stmt->integer(0))) listed.insert(stmt->integer(0));
        }
        std::erase_if(left, [&](std::int64_t id) { return listed.count(id) > 0; });
    }
    auto stmt = db_.prepare(select + " WHERE m.ROWID = ?");
    if (!stmt) return fail(std::move(stmt).error());
    for (auto id : left) {
        stmt->reset();
        stmt->bind(1, id);
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) continue;
        if (auto added = add_row(*stmt, 0, ConversationKind::one_to_one); !added) return added;
    }
    return Ok{};
}

EngineResult<model::ChannelExtract> SmsReader::read() {
    auto columns = db_.columns("message");
    if (!columns) return fail(std::move(columns).error());
    message_columns_ = std::move(columns).value();
    if (message_columns_.empty()) {
        return fail(source_error(kUnreadable, "sms.db does not hold a messages table."));
    }
    if (!message_columns_.count("ROWID") || !message_columns_.count("date") ||
        !message_columns_.count("is_from_me")) {
        // iOS 5 and older kept messages by address and flags, with iMessages
        // in madrid_* columns, and had no handle or chat tables.
        bool ios5 = message_columns_.count("madrid_handle") || message_columns_.count("flags");
        return fail(source_error("source_snapshot_unsupported_file",
                                 std::string("sms.db is from an iPhone version this program does "
                                             "not read") +
                                     (ios5 ? " (iOS 5 or older)" : "") +
                                     ": its messages are kept in another layout."));
    }
    if (auto ok = load_handles(); !ok) return fail(std::move(ok).error());
    if (auto ok = load_chats(); !ok) return fail(std::move(ok).error());

    // Every one-to-one chat with the person (phone and e-mail, SMS and
    // iMessage) forms one conversation; each group chat is its own.
    std::string select = message_select(message_columns_);
    conversations_.push_back(
        {"sms_ios:direct",
         kChannelSmsIos,
         ConversationKind::one_to_one,
         std::nullopt,
         {{kContactParticipant, context_.selection.contact.e164(), std::nullopt, true}},
         {}});
    if (!person_chats_.empty()) {
        auto stmt = db_.prepare(select +
                                " JOIN chat_message_join j ON j.message_id = m.ROWID "
                                "WHERE j.chat_id = ? ORDER BY m.date, m.ROWID");
        if (!stmt) return fail(std::move(stmt).error());
        // How many rows each chat lists, from the join's index, so that the
        // message lists are made once at their size. Mostly address space is
        // taken for rows the days leave out; past the bound (all chats
        // together) nothing is reserved, so a database that lists far more
        // rows than it holds costs no more than before.
        auto count = db_.prepare("SELECT count(*) FROM chat_message_join WHERE chat_id = ?");
        if (!count) return fail(std::move(count).error());
        std::vector<std::size_t> sizes;
        std::size_t total = 0;
        for (const auto& chat : person_chats_) {
            count->reset();
            count->bind(1, chat.row_id);
            auto row = count->step();
            if (!row) return fail(std::move(row).error());
            sizes.push_back(*row ? static_cast<std::size_t>(std::max<std::int64_t>(
                                       0, std::min<std::int64_t>(count->integer(0), kReserveBound)))
                                 : 0);
            total += sizes.back();
        }
        if (total > static_cast<std::size_t>(kReserveBound)) {
            total = 0;
            sizes.assign(sizes.size(), 0);
        }
        seen_rows_.reserve(total);
        by_row_.reserve(total);
        kept_.reserve(total);
        for (std::size_t i = 0; i < person_chats_.size(); ++i) {
            if (!(person_chats_[i].style == kChatStyleGroup ||
                  person_chats_[i].members.size() > 1)) {
                conversations_[0].messages.reserve(conversations_[0].messages.size() + sizes[i]);
            }
        }
        for (std::size_t i = 0; i < person_chats_.size(); ++i) {
            const auto& chat = person_chats_[i];
            bool group = chat.style == kChatStyleGroup || chat.members.size() > 1;
            std::size_t conversation = 0;
            if (group) {
                conversation = conversations_.size();
                Conversation c{"sms_ios:chat:" + std::to_string(chat.row_id),
                               kChannelSmsIos,
                               ConversationKind::group,
                               chat.display_name,
                               {},
                               {}};
                if (chat.display_name) {
                    if (auto taken = context_.budget.take_text(*chat.display_name); !taken) {
                        return fail(std::move(taken).error());
                    }
                }
                for (auto member : chat.members) {
                    auto it = handles_.find(member);
                    if (it == handles_.end()) continue;
                    std::string id = "h" + std::to_string(it->second.person);
                    if (std::any_of(c.participants.begin(), c.participants.end(),
                                    [&](const auto& p) { return p.id == id; })) {
                        continue;
                    }
                    c.participants.push_back(
                        {std::move(id), it->second.id, std::nullopt, it->second.is_contact});
                    if (auto taken = context_.budget.take(c.participants.back()); !taken) {
                        return fail(std::move(taken).error());
                    }
                }
                conversations_.push_back(std::move(c));
                conversations_.back().messages.reserve(sizes[i]);
            }
            stmt->reset();
            stmt->bind(1, chat.row_id);
            auto ok = read_messages(*stmt, conversation,
                                    group ? ConversationKind::group : ConversationKind::one_to_one);
            if (!ok) return fail(std::move(ok).error());
        }
    }
    // Messages from the person's handles that no chat lists (older databases,
    // or databases without chat tables). Only row ids and dates are read for
    // the handles (the phone's index of handle and date covers them); the
    // rows the chats already gave are dropped unread, and whole rows are read
    // only for those left.
    if (!contact_handles_.empty()) {
        if (auto ok = read_unlisted(select); !ok) return fail(std::move(ok).error());
    }
    if (auto ok = load_attachments(); !ok) return fail(std::move(ok).error());
    if (auto ok = apply_reactions(); !ok) return fail(std::move(ok).error());

    model::ChannelExtract extract;
    extract.channel = kChannelSmsIos;
    std::vector<std::string> notes;
    if (unreadable_texts_ > 0) {
        notes.push_back(render::plural(unreadable_texts_, "message", "messages") +
                        " whose text could not be read");
    }
    if (cut_texts_ > 0) notes.push_back(cut_texts_note(cut_texts_));
    extract.sources.push_back(describe_source(backup_, kChannelSmsIos, "Messages", notes));
    extract.contact_name = contact_name_;
    extract.conversations = std::move(conversations_);
    return extract;
}

}  // namespace

EngineResult<model::ChannelExtract> read_sms_ios(ChannelContext& context) {
    auto backup =
        IosBackup::open(context.request.backup_path.value_or(""), context.work, context.trace);
    if (!backup) return fail(std::move(backup).error());
    auto snapshot = (*backup)->snapshot_database("HomeDomain", "Library/SMS/sms.db", true);
    if (!snapshot) return fail(std::move(snapshot).error());
    auto db = SqliteDb::open((*snapshot)->copy(), kUnreadable, (*snapshot)->label());
    if (!db) return fail(std::move(db).error());
    SmsReader reader(context, **backup, *db);
    // Only names and e-mail handles come from the address book: a backup
    // without it is read all the same.
    auto book = (*backup)->snapshot_database(
        "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", false, false, true);
    if (!book) return fail(std::move(book).error());
    if (*book) {
        auto book_db = SqliteDb::open((*book)->copy(), kUnreadable, (*book)->label());
        if (!book_db) return fail(std::move(book_db).error());
        if (auto ok = reader.load_address_book(*book_db); !ok) return fail(std::move(ok).error());
    }
    auto extract = reader.read();
    if (!extract) return fail(std::move(extract).error());
    StageTimer verify(context.trace, "snapshot_verify");
    if (auto ok = (*backup)->verify_snapshots(); !ok) return fail(std::move(ok).error());
    verify.complete();
    return extract;
}

}  // namespace pv::engine::ios
