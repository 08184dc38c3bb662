#include <algorithm>
#include <unordered_set>

#include "common/plist_limits.h"
#include "core/utf8.h"
#include "ios/apple_time.h"
#include "ios/sms_db_reader.h"
#include "ios/typedstream.h"
#include "model/display_name.h"

namespace pv::engine::ios::sms_db {

namespace {

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";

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
}  // namespace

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

std::string strip_object_replacement(std::string text) {
    for (auto pos = text.find(kObjectReplacement); pos != std::string::npos;
         pos = text.find(kObjectReplacement, pos)) {
        text.erase(pos, kObjectReplacement.size());
    }
    return text;
}

EngineResult<std::string> SmsReader::sender_for(std::int64_t handle_id, ConversationKind kind,
                                                std::size_t conversation) {
    if (kind == ConversationKind::one_to_one) return std::string(kContactParticipant);
    auto it = handles_.find(handle_id);
    if (it == handles_.end()) return std::string();
    know_people();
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
    if (!rows_.try_emplace(row_id, kSeen).second) return Ok{};
    bool from_me = row.integer(kIsFromMe) != 0;
    std::int64_t handle_id = row.integer(kHandleId);
    std::int64_t time_ms = apple_time_to_utc_ms(row.integer(kDate));
    std::string sender = model::kSelfSender;
    if (!from_me) {
        auto found = sender_for(handle_id, kind, conversation);
        if (!found) return fail(std::move(found).error());
        sender = std::move(found).value();
    }

    if (take_reaction(row, row_id, sender, time_ms)) return Ok{};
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

    read_edits(row, message);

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
            event.text = "The conversation was named \"" +
                         model::display_name(row.text_view(kGroupTitle)) + "\".";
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
    rows_.try_emplace(row_id, kSeen).first = static_cast<std::uint32_t>(kept_.size());
    kept_.push_back({static_cast<std::uint32_t>(conversation),
                     static_cast<std::uint32_t>(messages.size() - 1),
                     kept_guids_.size() - guid.size(), guid.size()});
    return Ok{};
}

const SmsReader::KeptRow* SmsReader::kept(std::int64_t row_id) const {
    const std::uint32_t* at = rows_.find(row_id);
    return at && *at != kSeen ? &kept_[*at] : nullptr;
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
            if (!rows_.find(stmt->integer(0))) left.push_back(stmt->integer(0));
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

}  // namespace pv::engine::ios::sms_db
