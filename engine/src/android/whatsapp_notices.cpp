#include "android/whatsapp_notices.h"

#include <algorithm>

#include "android/embedded_tables.h"
#include "android/export_text.h"
#include "android/phrase_table.h"

namespace pv::engine::android {
namespace {

constexpr std::string_view kPlaceholder = "{}";
constexpr std::string_view kOpenEnd = "\xE2\x80\xA6";  // …

struct Column {
    const char* name;
    NoticeKind kind;
};
constexpr Column kNoticeColumns[] = {
    {"encrypted", NoticeKind::notice},
    {"security_code", NoticeKind::notice},
    {"number_changed", NoticeKind::notice},
    {"disappearing", NoticeKind::notice},
    {"blocked", NoticeKind::notice},
    {"business", NoticeKind::notice},
    {"group_created", NoticeKind::group_event},
    {"added", NoticeKind::group_event},
    {"left", NoticeKind::group_event},
    {"removed", NoticeKind::group_event},
    {"subject", NoticeKind::group_event},
    {"icon", NoticeKind::group_event},
    {"description", NoticeKind::group_event},
    {"joined", NoticeKind::group_event},
    {"admin", NoticeKind::group_event},
};

// A whole notice is at least this long: "{} changed to {}" is a wording a
// person may type, "Messages to this group are secured with end-to-end
// encryption" is not.
constexpr std::size_t kWholeNoticeBytes = 40;

// The first two bytes of a text, Latin capitals small.
std::size_t two_bytes(std::string_view text) {
    const auto a = static_cast<unsigned char>(lower_ascii(text[0]));
    const auto b = static_cast<unsigned char>(lower_ascii(text.size() > 1 ? text[1] : '\0'));
    return (static_cast<std::size_t>(a) << 8) | b;
}

// The last two bytes of a text (at least two long), Latin capitals small.
std::size_t last_two_bytes(std::string_view text) {
    return two_bytes(text.substr(text.size() - 2));
}

// The text without the marks, spaces and final full stop at its end, as
// comparable_text() would leave its end.
std::string_view without_final_stop(std::string_view text) {
    text = strip_trailing_marks(text);
    for (std::string_view stop : {".", "\xE3\x80\x82", "\xE0\xA5\xA4", "\xDB\x94"}) {
        if (ends_with(text, stop))
            return strip_trailing_marks(text.substr(0, text.size() - stop.size()));
    }
    return text;
}

// Folded bytes that stand for several raw ones (quotes and spaces of every
// kind): a template end made of them cannot be looked up in the raw text.
bool folds(char c) {
    return c == '"' || c == '\'' || c == ' ';
}

}  // namespace

const WhatsAppNotices& WhatsAppNotices::instance() {
    static const WhatsAppNotices notices;
    return notices;
}

WhatsAppNotices::WhatsAppNotices() {
    const PhraseTable table(tables::whatsapp_notices);
    for (const Column& column : kNoticeColumns) {
        for (const Phrase& phrase : table.column(column.name)) {
            std::string_view text = phrase.text;
            Template t;
            t.kind = column.kind;
            if (ends_with(text, kOpenEnd)) {
                t.open_end = true;
                text.remove_suffix(kOpenEnd.size());
            }
            std::vector<std::string_view> pieces;
            for (std::size_t start = 0;;) {
                const std::size_t at = text.find(kPlaceholder, start);
                pieces.push_back(text.substr(start, at - start));
                if (at == std::string_view::npos) break;
                start = at + kPlaceholder.size();
            }
            t.placeholder_first = pieces.size() > 1 && pieces.front().empty();
            t.placeholder_last = pieces.size() > 1 && pieces.back().empty();
            for (std::string_view piece : pieces) {
                if (!piece.empty()) t.literals.push_back(fold_text(piece));
            }
            if (t.literals.empty()) continue;
            if (!t.placeholder_last && !t.open_end) drop_final_stop(t.literals.back());
            if (!t.placeholder_first) {
                std::string& first = t.literals.front();
                first.erase(0, first.find_first_not_of(' '));
                if (column.name == std::string_view("encrypted") && t.open_end &&
                    first.size() >= 2) {
                    encryption_prefixes_.push_back(first);
                    longest_prefix_ = std::max(longest_prefix_, first.size());
                    encryption_starts_.set(two_bytes(first));
                }
            }
            for (const std::string& literal : t.literals) t.literal_bytes += literal.size();
            templates_.push_back(std::move(t));
            index_whole_notice(templates_.size() - 1);
        }
    }
    for (const Phrase& phrase : table.column("deleted")) {
        if (ends_with(phrase.text, kOpenEnd) ||
            phrase.text.find(kPlaceholder) != std::string_view::npos) {
            continue;  // the wordier forms name an admin: notices of their own
        }
        deleted_.add(phrase.text);
    }
}

void WhatsAppNotices::index_whole_notice(std::size_t index) {
    const Template& t = templates_[index];
    if (t.kind != NoticeKind::notice || t.open_end || t.literal_bytes < kWholeNoticeBytes) return;
    const std::string& first = t.literals.front();
    const std::string& last = t.literals.back();
    // An end in a quote or a space cannot be told from the raw text: the
    // other end is used.
    if (!t.placeholder_first && first.size() >= 2 && !folds(first[0])) {
        whole_starts_.set(two_bytes(first));
    } else if (!t.placeholder_last && last.size() >= 2 && !folds(last.back())) {
        whole_ends_.set(last_two_bytes(last));
    } else {
        return;
    }
    whole_notices_.push_back(index);
    const std::size_t bytes = t.literal_bytes + (t.placeholder_first ? 1 : 0) +
                              (t.placeholder_last ? 1 : 0) + t.literals.size() - 1;
    shortest_whole_ = shortest_whole_ == 0 ? bytes : std::min(shortest_whole_, bytes);
}

bool WhatsAppNotices::matches(const Template& t, std::string_view text, std::size_t index,
                              std::size_t pos) {
    const std::string& literal = t.literals[index];
    const bool last = index + 1 == t.literals.size();
    auto rest_fits = [&](std::size_t end) {
        if (!last) return matches(t, text, index + 1, end);
        if (t.placeholder_last) return end < text.size();
        return t.open_end || end == text.size();
    };
    if (index == 0 && !t.placeholder_first) {
        return text.compare(0, literal.size(), literal) == 0 && rest_fits(literal.size());
    }
    // A placeholder stands before the literal and takes at least one character.
    for (std::size_t at = text.find(literal, pos + 1); at != std::string_view::npos;
         at = text.find(literal, at + 1)) {
        if (rest_fits(at + literal.size())) return true;
    }
    return false;
}

std::optional<NoticeKind> WhatsAppNotices::match(std::string_view text) const {
    const std::string folded = comparable_text(text);
    if (folded.empty()) return std::nullopt;
    for (const Template& t : templates_) {
        // Most templates are longer than the text.
        if (t.literal_bytes <= folded.size() && matches(t, folded, 0, 0)) return t.kind;
    }
    return std::nullopt;
}

bool WhatsAppNotices::is_encryption_notice(std::string_view text) const {
    text = strip_leading_marks(text);
    // Nearly every message is passed over on its first letter.
    if (text.size() < 2 || !encryption_starts_.test(two_bytes(text))) return false;
    // Only the front matters.
    const std::string folded = comparable_text(text.substr(0, longest_prefix_ + 16));
    for (const std::string& prefix : encryption_prefixes_) {
        if (folded.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

bool WhatsAppNotices::is_whole_notice(std::string_view text) const {
    text = strip_leading_marks(text);
    if (text.size() < shortest_whole_ || whole_notices_.empty()) return false;
    const std::string_view end = without_final_stop(text);
    if (end.size() < 2) return false;
    // Nearly every message is passed over on its first and last two bytes.
    if (!whole_starts_.test(two_bytes(text)) && !whole_ends_.test(last_two_bytes(end))) {
        return false;
    }
    const std::string folded = comparable_text(text);
    for (const std::size_t index : whole_notices_) {
        if (matches(templates_[index], folded, 0, 0)) return true;
    }
    return false;
}

bool WhatsAppNotices::is_deleted_message(std::string_view text) const {
    return deleted_.contains(text);
}

}  // namespace pv::engine::android
