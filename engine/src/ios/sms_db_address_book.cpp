#include <map>

#include "core/utf8.h"
#include "ios/sms_db_reader.h"
#include "model/display_name.h"

namespace pv::engine::ios::sms_db {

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
            // Each part as it may be shown, so that a part of nothing but
            // controls counts as left empty.
            std::string full = model::display_name(name->text_view(0));
            const std::string last = model::display_name(name->text_view(1));
            if (!last.empty()) full += (full.empty() ? "" : " ") + last;
            if (full.empty()) full = model::display_name(name->text_view(2));
            if (!full.empty()) contact_name_ = model::display_name(full);
        }
    }
    return Ok{};
}

}  // namespace pv::engine::ios::sms_db
