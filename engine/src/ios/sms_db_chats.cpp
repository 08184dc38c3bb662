#include <algorithm>
#include <map>

#include "ios/sms_db_reader.h"
#include "model/display_name.h"

namespace pv::engine::ios::sms_db {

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
        chat.display_name = model::optional_display_name(stmt->optional_text(2));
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

}  // namespace pv::engine::ios::sms_db
