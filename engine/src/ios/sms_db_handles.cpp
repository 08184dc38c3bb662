#include <algorithm>

#include "core/utf8.h"
#include "ios/sms_db_reader.h"

namespace pv::engine::ios::sms_db {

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

}  // namespace pv::engine::ios::sms_db
