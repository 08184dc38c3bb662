#include "android/export_text.h"

#include <array>

namespace pv::engine::android {
namespace {

constexpr std::array<std::string_view, 5> kSpaces = {" ", "\t", "\xC2\xA0", "\xE2\x80\x89",
                                                     "\xE2\x80\xAF"};

constexpr std::array<std::string_view, 9> kMarks = {"\xEF\xBB\xBF", "\xE2\x80\x8E", "\xE2\x80\x8F",
                                                    "\xD8\x9C",     "\xE2\x80\xAA", "\xE2\x80\xAB",
                                                    "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE"};

bool starts_with_any(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::size_t space_length(std::string_view text) {
    for (std::string_view space : kSpaces) {
        if (starts_with_any(text, space)) return space.size();
    }
    return 0;
}

std::string_view strip_leading_marks(std::string_view text) {
    bool again = true;
    while (again) {
        again = false;
        for (std::string_view mark : kMarks) {
            if (starts_with_any(text, mark)) {
                text.remove_prefix(mark.size());
                again = true;
            }
        }
    }
    return text;
}

std::string_view strip_trailing_marks(std::string_view text) {
    bool again = true;
    while (again) {
        again = false;
        for (std::string_view mark : kMarks) {
            if (ends_with(text, mark)) {
                text.remove_suffix(mark.size());
                again = true;
            }
        }
        for (std::string_view space : kSpaces) {
            if (ends_with(text, space)) {
                text.remove_suffix(space.size());
                again = true;
            }
        }
    }
    return text;
}

}  // namespace pv::engine::android
