#include <algorithm>

#include "core/utf8.h"
#include "ios/apple_time.h"
#include "ios/message_summary.h"
#include "ios/sms_db_reader.h"

namespace pv::engine::ios::sms_db {

namespace {

const char* kReactionKinds[] = {"loved",      "liked",      "disliked", "laughed",
                                "emphasized", "questioned", "emoji"};

// "p:0/<guid>" and "bp:<guid>" name the message reacted to.
std::string reaction_target(const std::string& guid) {
    if (guid.rfind("bp:", 0) == 0) return guid.substr(3);
    if (guid.rfind("p:", 0) == 0) {
        auto slash = guid.find('/');
        if (slash != std::string::npos) return guid.substr(slash + 1);
    }
    return guid;
}

}  // namespace

bool SmsReader::take_reaction(const SqliteStatement& row, std::int64_t row_id,
                              const std::string& sender, std::int64_t time_ms) {
    std::int64_t assoc_type = row.integer(kAssocType);
    if (!((assoc_type >= 2000 && assoc_type <= 2006) ||
          (assoc_type >= 3000 && assoc_type <= 3006))) {
        return false;
    }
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
    return true;
}

void SmsReader::read_edits(const SqliteStatement& row, Message& message) {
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
}

EngineStatus SmsReader::apply_reactions() {
    if (reactions_.empty()) return Ok{};
    // The last message read with a guid is the one its reactions name.
    std::unordered_map<std::string_view, const KeptRow*> by_guid;
    by_guid.reserve(kept_.size());
    for (const auto& kept : kept_) {
        by_guid[std::string_view(kept_guids_).substr(kept.guid_at, kept.guid_size)] = &kept;
    }
    std::stable_sort(reactions_.begin(), reactions_.end(), [](const auto& a, const auto& b) {
        if (a.reaction.time_utc_ms != b.reaction.time_utc_ms) {
            return a.reaction.time_utc_ms < b.reaction.time_utc_ms;
        }
        return a.row_id < b.row_id;
    });
    for (auto& pending : reactions_) {
        auto guid = by_guid.find(std::string_view(pending.target_guid));
        if (guid == by_guid.end()) continue;  // reacts to a message outside the selection
        const KeptRow& at = *guid->second;
        auto& list = conversations_[at.conversation].messages[at.position].reactions;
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

}  // namespace pv::engine::ios::sms_db
