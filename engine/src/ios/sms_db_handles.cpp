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
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        // Whether a handle is hers is told without reading it as a number
        // when her number's last digits are not in it; who stands behind the
        // others is asked only when a group chat of hers needs it.
        Handle handle{to_valid_utf8(stmt->text(1)), false};
        auto person = context_.selection.contact.identify_if_maybe_hers(handle.id);
        handle.is_contact =
            (person && person->is_contact) || contact_emails_.count(lower_ascii(handle.id)) > 0;
        if (handle.is_contact) contact_handles_.push_back(stmt->integer(0));
        handle.person = stmt->integer(0);
        // A handle read already keeps who it names.
        if (person) handle.key = std::move(person->key);
        handles_[stmt->integer(0)] = std::move(handle);
    }
    return Ok{};
}

void SmsReader::know_people() {
    if (people_known_) return;
    people_known_ = true;
    std::unordered_map<std::string, std::int64_t> first_of_person;
    std::unordered_map<std::int64_t, std::string> keys;
    for (auto& [row_id, handle] : handles_) {
        std::string key = handle.is_contact ? context_.selection.contact.e164()
                          : handle.key      ? std::move(*handle.key)
                                            : context_.selection.contact.identify(handle.id).key;
        auto [first, inserted] = first_of_person.try_emplace(key, row_id);
        if (!inserted) first->second = std::min(first->second, row_id);
        keys.emplace(row_id, std::move(key));
    }
    for (auto& [row_id, handle] : handles_) handle.person = first_of_person[keys[row_id]];
}

}  // namespace pv::engine::ios::sms_db
