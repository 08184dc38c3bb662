#include "android/whatsapp_export_title.h"

#include <vector>

#include "android/embedded_tables.h"
#include "android/export_text.h"
#include "android/phrase_table.h"

namespace pv::engine::android {
namespace {

struct Title {
    std::string before;  // the words around "{}"
    std::string after;
};

bool same_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

const std::vector<Title>& titles() {
    static const std::vector<Title> all = [] {
        std::vector<Title> out;
        const PhraseTable table(tables::whatsapp_export_titles);
        for (const Phrase& phrase : table.column("title")) {
            const std::size_t at = phrase.text.find("{}");
            if (at == std::string_view::npos) continue;
            out.push_back({to_nfc(std::string(phrase.text.substr(0, at))),
                           to_nfc(std::string(phrase.text.substr(at + 2)))});
        }
        return out;
    }();
    return all;
}

std::string_view without_extension(std::string_view name) {
    for (std::string_view extension : {".txt", ".zip"}) {
        if (name.size() > extension.size() &&
            same_ascii_case(name.substr(name.size() - extension.size()), extension)) {
            return name.substr(0, name.size() - extension.size());
        }
    }
    return name;
}

// A browser or file manager that saves a second copy names it "<title> (1)":
// the number belongs to the copy, not to the person.
std::string_view without_copy_number(std::string_view title) {
    if (title.size() < 4 || title.back() != ')') return title;
    std::size_t open = title.size() - 1;
    while (open > 0 && title[open - 1] >= '0' && title[open - 1] <= '9') --open;
    const std::size_t digits = title.size() - 1 - open;
    if (digits == 0 || digits > 3 || open < 2 || title[open - 1] != '(' || title[open - 2] != ' ')
        return title;
    return title.substr(0, open - 2);
}

}  // namespace

std::optional<std::string> chat_name_from_title(std::string_view file_name) {
    const std::string title =
        to_nfc(std::string(without_copy_number(without_extension(file_name))));
    for (const Title& t : titles()) {
        if (title.size() <= t.before.size() + t.after.size()) continue;
        if (!same_ascii_case(std::string_view(title).substr(0, t.before.size()), t.before) ||
            !same_ascii_case(std::string_view(title).substr(title.size() - t.after.size()),
                             t.after)) {
            continue;
        }
        std::string_view name = std::string_view(title).substr(
            t.before.size(), title.size() - t.before.size() - t.after.size());
        name = strip_trailing_marks(strip_leading_marks(name));
        while (const std::size_t space = space_length(name)) name.remove_prefix(space);
        if (!name.empty()) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace pv::engine::android
