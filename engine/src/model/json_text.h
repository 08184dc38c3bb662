// JSON values appended to a text buffer, spelled byte for byte as
// nlohmann's compact dump writes them (no spaces, text not escaped to ASCII,
// invalid UTF-8 replaced by U+FFFD). extract.json holds every message of a
// conversation, and building a JSON value for each cost more than reading it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pv::engine::model::json_text {

void text(std::string& out, std::string_view value);
void integer(std::string& out, std::int64_t value);
void unsigned_integer(std::string& out, std::uint64_t value);
void boolean(std::string& out, bool value);
void null(std::string& out);

// For std::optional and model::Sparse alike.
template <typename Optional>
void optional_text(std::string& out, const Optional& value) {
    value ? text(out, *value) : null(out);
}
template <typename Optional>
void optional_integer(std::string& out, const Optional& value) {
    value ? integer(out, *value) : null(out);
}

}  // namespace pv::engine::model::json_text
