#include "android/whatsapp_notices.h"

#include <algorithm>
#include <array>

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
    {"pinned", NoticeKind::notice},
    {"call", NoticeKind::notice},
    {"group_created", NoticeKind::group_event},
    {"added", NoticeKind::group_event},
    {"left", NoticeKind::group_event},
    {"removed", NoticeKind::group_event},
    {"subject", NoticeKind::group_event},
    {"icon", NoticeKind::group_event},
    {"description", NoticeKind::group_event},
    {"joined", NoticeKind::group_event},
    {"admin", NoticeKind::group_event},
    {"community", NoticeKind::group_event},
};

// A whole wording this long stands alone: "{} changed to {}" is a wording a
// person may type, "Messages to this group are secured with end-to-end
// encryption" is not.
constexpr std::size_t kStandsAloneBytes = 40;

// The shortest first literal by which a label is taken for a notice's
// beginning.
constexpr std::size_t kFirstWordsBytes = 4;

// What may stand between a notice and a sentence WhatsApp adds after it,
// besides spaces: the full stops and commas of the table's scripts.
constexpr std::string_view kSentenceEnds[] = {
    ".",        ",",        "\xE3\x80\x82", "\xE3\x80\x81", "\xEF\xBC\x8C",
    "\xD8\x8C", "\xDB\x94", "\xE0\xA5\xA4"};

// The windows of a text's ends folded before the whole text is
// (may_hold()), in bytes.
constexpr std::array<std::size_t, 2> kWindows = {12, 48};

// The folded text's own buffers, used again for every line.
std::string& buffer(int which) {
    thread_local std::string buffers[2];
    return buffers[which];
}

template <class T>
std::vector<T>& scratch() {
    thread_local std::vector<T> items;
    return items;
}

}  // namespace

const WhatsAppNotices& WhatsAppNotices::instance() {
    static const WhatsAppNotices notices;
    return notices;
}

WhatsAppNotices::WhatsAppNotices() {
    const PhraseTable table(tables::whatsapp_notices);
    for (const Column& column : kNoticeColumns) {
        const bool encryption = column.name == std::string_view("encrypted");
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
            }
            if (t.literals.front().empty()) continue;
            std::size_t literal_bytes = 0;
            for (const std::string& literal : t.literals) literal_bytes += literal.size();
            // A group event stands alone only where its own words end it,
            // any notice only where its words begin or end it.
            t.stands_alone =
                (encryption && t.open_end && !t.placeholder_first) ||
                (!t.open_end && literal_bytes >= kStandsAloneBytes &&
                 (t.kind == NoticeKind::notice ? !(t.placeholder_first && t.placeholder_last)
                                               : !t.placeholder_last));
            for (std::size_t i = 1; i < t.literals.size(); ++i) {
                if (t.literals[i].size() > t.literals[t.longest].size()) t.longest = i;
            }
            const auto index = static_cast<std::uint32_t>(templates_.size());
            all_.add(t, index, false);
            // A line's label holds a notice's first words only where they
            // are words: "{} {} grubunu oluşturdu" begins with a space,
            // which every name of two words holds.
            if (t.literals.front().size() >= kFirstWordsBytes) first_.add(t, index, true);
            if (t.stands_alone) alone_.add(t, index, false);
            templates_.push_back(std::move(t));
        }
    }
    for (const Phrase& phrase : table.column("tail")) {
        tails_.add_reversed(comparable_text(phrase.text), 0);
    }
    tails_.finish();
    for (Index* index : {&all_, &alone_, &first_}) {
        index->leading.finish();
        index->trailing.finish();
        index->inner.finish();
    }
    for (const Phrase& phrase : table.column("deleted")) {
        if (ends_with(phrase.text, kOpenEnd) ||
            phrase.text.find(kPlaceholder) != std::string_view::npos) {
            continue;  // the wordier forms name an admin: notices of their own
        }
        deleted_.add(phrase.text);
    }
}

namespace {

// A trie value: the template and which of its literals the key is.
std::uint32_t anchor_value(std::uint32_t index, std::size_t literal) {
    return (index << 8) | static_cast<std::uint32_t>(literal);
}

}  // namespace

void WhatsAppNotices::Index::add(const Template& t, std::uint32_t index, bool by_first) {
    const std::size_t last = t.literals.size() - 1;
    if (!t.placeholder_first) {
        leading.add(t.literals.front(), anchor_value(index, 0));
    } else if (by_first) {
        inner.add(t.literals.front(), anchor_value(index, 0));
    } else if (!t.placeholder_last && !t.open_end) {
        trailing.add_reversed(t.literals[last], anchor_value(index, last));
    } else {
        inner.add(t.literals[t.longest], anchor_value(index, t.longest));
    }
    if (t.placeholder_first && (by_first || t.placeholder_last || t.open_end)) {
        const std::string& key = by_first ? t.literals.front() : t.literals[t.longest];
        inner_non_ascii = inner_non_ascii && std::any_of(key.begin(), key.end(), [](char c) {
                              return static_cast<unsigned char>(c) >= 0x80;
                          });
    }
    std::size_t bytes = 0;
    for (const std::string& literal : t.literals) bytes += literal.size();
    shortest = std::min(shortest, bytes);
}

std::size_t WhatsAppNotices::before_anchor(const Template& t, std::size_t anchor,
                                           std::string_view text, std::size_t name_end) {
    // Each placeholder takes at least one character.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < anchor; ++i) {
        const std::string& literal = t.literals[i];
        if (i == 0 && !t.placeholder_first) {
            if (text.substr(0, literal.size()) != literal) return std::string_view::npos;
            pos = literal.size();
            continue;
        }
        const std::size_t at = text.find(literal, pos + 1);
        if (at == std::string_view::npos || (i == 0 && at >= name_end)) {
            return std::string_view::npos;
        }
        pos = at + literal.size();
    }
    return pos;
}

bool WhatsAppNotices::after_anchor(const Template& t, std::size_t anchor, std::string_view text,
                                   std::size_t end) {
    std::size_t pos = end;
    for (std::size_t i = anchor + 1; i < t.literals.size(); ++i) {
        const std::string& literal = t.literals[i];
        if (i + 1 == t.literals.size() && !t.placeholder_last && !t.open_end) {
            return text.size() >= pos + 1 + literal.size() && ends_with(text, literal);
        }
        const std::size_t at = text.find(literal, pos + 1);
        if (at == std::string_view::npos) return false;
        pos = at + literal.size();
    }
    if (t.placeholder_last) return pos < text.size();
    return t.open_end || pos == text.size();
}

void WhatsAppNotices::scan(const Index& index_of, std::string_view folded, std::size_t name_end,
                           Found& found) const {
    if (folded.size() < index_of.shortest) return;
    // What was worked out for a template once holds for the whole text: the
    // literals before its anchor end at one place wherever the anchor is,
    // and what does not fit after the anchor at one place fits after none
    // further on.
    struct Tried {
        std::uint32_t index;
        std::size_t before;      // before_anchor()
        std::size_t fails_from;  // the anchor's first start after which nothing fits
    };
    std::vector<Tried>& tried = scratch<Tried>();
    tried.clear();
    auto consider = [&](std::uint32_t value, std::size_t start, std::size_t end) {
        const std::uint32_t index = value >> 8;
        const std::size_t anchor = value & 0xFF;
        const Template& t = templates_[index];
        if (index >= found.index && (found.stands_alone || !t.stands_alone)) return;
        if (anchor == 0 && t.placeholder_first && (start == 0 || start >= name_end)) return;
        auto it = std::find_if(tried.begin(), tried.end(),
                               [&](const Tried& x) { return x.index == index; });
        if (it == tried.end()) {
            tried.push_back(
                {index, before_anchor(t, anchor, folded, name_end), std::string_view::npos});
            it = tried.end() - 1;
        }
        if (it->before == std::string_view::npos || start < it->before + (anchor > 0 ? 1 : 0) ||
            start >= it->fails_from) {
            return;
        }
        if (!after_anchor(t, anchor, folded, end)) {
            it->fails_from = start;
            return;
        }
        found.index = std::min(found.index, index);
        found.stands_alone = found.stands_alone || t.stands_alone;
    };
    index_of.leading.starting_at(
        folded, 0, [&](std::uint32_t value, std::size_t end) { consider(value, 0, end); });
    index_of.trailing.ending_at(folded, folded.size(), [&](std::uint32_t value, std::size_t at) {
        consider(value, at, folded.size());
    });
    if (index_of.inner.empty()) return;
    // An anchor after a placeholder may start at any character but the
    // first (one that begins a name, before the name's end).
    const std::size_t last = std::min(folded.size(), name_end);
    for (std::size_t pos = 1; pos < last; ++pos) {
        if (index_of.inner.leads_with(static_cast<unsigned char>(folded[pos]))) {
            index_of.inner.starting_at(folded, pos, [&](std::uint32_t value, std::size_t end) {
                consider(value, pos, end);
            });
        }
    }
}

void WhatsAppNotices::scan_with_tails(const Index& index, std::string_view folded,
                                      std::size_t name_end, Found& found, int tails_left) const {
    scan(index, folded, name_end, found);
    if (tails_left == 0 || found.stands_alone) return;
    tails_.ending_at(folded, folded.size(), [&](std::uint32_t, std::size_t start) {
        std::size_t cut = start;
        bool separated = false;
        while (cut > 0 && folded[cut - 1] == ' ') {
            --cut;
            separated = true;
        }
        for (const std::string_view end : kSentenceEnds) {
            if (ends_with(folded.substr(0, cut), end)) {
                cut -= end.size();
                separated = true;
                break;
            }
        }
        while (cut > 0 && folded[cut - 1] == ' ') --cut;
        if (separated && cut > 0) {
            scan_with_tails(index, folded.substr(0, cut), name_end, found, tails_left - 1);
        }
    });
}

std::optional<NoticeMatch> WhatsAppNotices::result(const Found& found) const {
    if (found.index == UINT32_MAX) return std::nullopt;
    return NoticeMatch{templates_[found.index].kind, found.stands_alone};
}

bool WhatsAppNotices::may_hold(const Index& index, std::string_view text) const {
    // A few bytes at each end rule out nearly every text; more are folded
    // only while what they hold still begins (ends) some anchor.
    std::string& window = buffer(1);
    bool found = false;
    auto any = [&](std::uint32_t, std::size_t) { found = true; };
    for (const std::size_t bytes : kWindows) {
        bool whole = false;
        const std::string_view front = comparable_front(text, bytes, window, whole);
        const bool ran_out = index.leading.starting_at(front, 0, any);
        if (found) return true;
        if (!ran_out || whole) break;
        if (bytes == kWindows.back()) return true;
    }
    for (const std::size_t bytes : kWindows) {
        bool whole = false;
        const std::string_view back = comparable_back(text, bytes, window, whole);
        const bool ran_out = index.trailing.ending_at(back, back.size(), any) |
                             tails_.ending_at(back, back.size(), any);
        if (found) return true;
        if (!ran_out || whole) break;
        if (bytes == kWindows.back()) return true;
    }
    if (index.inner.empty()) return false;
    if (!index.inner_non_ascii) return true;
    // ASCII folds to ASCII.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::optional<NoticeMatch> WhatsAppNotices::find(std::string_view text, bool standing_alone) const {
    const Index& index = standing_alone ? alone_ : all_;
    // Folding costs more than these looks at the raw text: a text folds to
    // at most three times its bytes (normal form C writes a few letters as
    // two or three), and its ends are read where they are.
    if (text.size() * 3 < index.shortest) return std::nullopt;
    if (!may_hold(index, text)) return std::nullopt;
    std::string& folded = buffer(0);
    comparable_into(text, folded);
    if (folded.empty()) return std::nullopt;
    Found found;
    scan_with_tails(index, folded, std::string_view::npos, found, 2);
    return result(found);
}

std::optional<NoticeMatch> WhatsAppNotices::find_in_line(std::string_view rest,
                                                         std::size_t colon) const {
    // Where the colon falls in the folded line: the fold of the words in
    // front of it, as comparable_text() starts them (nothing folds across a
    // colon).
    std::string& label = buffer(1);
    fold_into(rest.substr(0, colon), label);
    label.erase(0, std::min(label.size(), label.find_first_not_of(' ')));
    const std::size_t name_end = label.size();
    // Nearly every label is a name in which no template's first words
    // start: then the rest of the line is not folded at all.
    bool may_start = false;
    auto any = [&](std::uint32_t, std::size_t) { may_start = true; };
    may_start = first_.leading.starting_at(label, 0, any) || may_start;
    for (std::size_t pos = 1; pos < name_end && !may_start; ++pos) {
        if (first_.inner.leads_with(static_cast<unsigned char>(label[pos]))) {
            may_start = first_.inner.starting_at(label, pos, any) || may_start;
        }
    }
    if (!may_start) return std::nullopt;
    std::string& folded = buffer(0);
    comparable_into(rest, folded);
    if (folded.empty()) return std::nullopt;
    Found found;
    scan_with_tails(first_, folded, name_end, found, 2);
    return result(found);
}

bool WhatsAppNotices::is_deleted_message(std::string_view text) const {
    return deleted_.contains(text);
}

}  // namespace pv::engine::android
