#include "model/json_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace pv::engine::model::json_text {

namespace {

// The two-character escapes JSON has; other control characters become
// \u00xx with lower-case digits, as nlohmann writes them.
char short_escape(unsigned char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        default:
            return 0;
    }
}

bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

}  // namespace

void text(std::string& out, std::string_view value) {
    bool ascii = true;
    for (unsigned char c : value) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    // How nlohmann replaces broken sequences depends on its decoder's state;
    // such text is rare enough to hand to it whole.
    if (!ascii && !is_valid_utf8(value)) {
        out += nlohmann::json(std::string(value))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        if (!needs_escape(c)) continue;
        out.append(value.data() + start, i - start);
        start = i + 1;
        out.push_back('\\');
        if (char e = short_escape(c)) {
            out.push_back(e);
        } else {
            out += "u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0f]);
        }
    }
    out.append(value.data() + start, value.size() - start);
    out.push_back('"');
}

void integer(std::string& out, std::int64_t value) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
}

void unsigned_integer(std::string& out, std::uint64_t value) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
}

void boolean(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void null(std::string& out) {
    out += "null";
}

}  // namespace pv::engine::model::json_text
