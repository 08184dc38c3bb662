#include "android/whatsapp_chat_text.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <set>
#include <tuple>

#include "android/export_text.h"
#include "android/month_names.h"
#include "android/whatsapp_notices.h"
#include "core/fresh_memory.h"
#include "model/display_name.h"

namespace pv::engine::android {
namespace {

// A code of the host's list whose sentence sends the user back to the export
// file: the file is no WhatsApp chat the engine can read.
constexpr ErrorCode kNotAChat = "whatsapp_android_export_missing";

constexpr std::array<DateOrder, 4> kOrderPreference = {
    DateOrder::day_month_year, DateOrder::month_day_year, DateOrder::year_month_day,
    DateOrder::year_day_month};

using DateKey = std::tuple<int, int, int, int, int, int>;

DateKey key_of(const LocalDateTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Headers of one form share their order of day and month; a file that joins
// two exports may hold two forms.
int shape_of(const ChatHeader& h) {
    return (static_cast<unsigned char>(h.separator) << 1) | (h.bracketed ? 1 : 0);
}

// WhatsApp is younger than 2009, and no phone dates a message years ahead:
// a reading that puts dates outside counts them as not read.
bool plausible(const LocalDateTime& date, int this_year) {
    return date.year >= 2009 && date.year <= this_year + 1;
}

LocalDateTime today() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    LocalDateTime date;
    date.year = utc.tm_year + 1900;
    date.month = utc.tm_mon + 1;
    date.day = utc.tm_mday;
    return date;
}

DateOrder decide_order(const std::vector<std::optional<ChatHeader>>& headers, int shape,
                       std::size_t& valid_out) {
    const int year_now = today().year;
    std::size_t best_plausible = 0;
    std::size_t best_backwards = 0;
    DateOrder best = DateOrder::day_month_year;
    bool have_best = false;
    valid_out = 0;
    for (DateOrder order : kOrderPreference) {
        std::size_t valid = 0;
        std::size_t likely = 0;
        std::size_t backwards = 0;
        std::optional<DateKey> previous;
        for (const auto& header : headers) {
            if (!header || header->named() || shape_of(*header) != shape) continue;
            auto date = header_date(*header, order);
            if (!date) continue;
            ++valid;
            if (plausible(*date, year_now)) ++likely;
            const DateKey key = key_of(*date);
            if (previous && key < *previous) ++backwards;
            previous = key;
        }
        if (!have_best || likely > best_plausible ||
            (likely == best_plausible && backwards < best_backwards)) {
            have_best = true;
            best_plausible = likely;
            best_backwards = backwards;
            best = order;
            valid_out = valid;
        }
    }
    return best;
}

bool blank(std::string_view line) {
    return strip_trailing_marks(strip_leading_marks(line)).empty();
}

// A notice cut at a colon inside a quoted subject ("Ann changed the
// subject to “Plans: May”") leaves half a pair of quotes on each side, the
// closing one at the end of the line. A name may hold any quote (Hebrew
// writes abbreviations with a straight one: נדל"ן), so half a pair in it
// alone says nothing.
enum QuoteKinds : unsigned { kStraight = 1, kCurly = 2, kGuillemets = 4 };

unsigned unpaired_quotes(std::string_view text) {
    std::size_t straight = 0;
    std::size_t curly = 0;
    long guillemets = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view at = text.substr(i);
        if (at.front() == '"') ++straight;
        if (at.substr(0, 3) == "\xE2\x80\x9C" || at.substr(0, 3) == "\xE2\x80\x9D" ||
            at.substr(0, 3) == "\xE2\x80\x9E") {
            ++curly;
        }
        if (at.substr(0, 2) == "\xC2\xAB") ++guillemets;
        if (at.substr(0, 2) == "\xC2\xBB") --guillemets;
    }
    return (straight % 2 != 0 ? kStraight : 0u) | (curly % 2 != 0 ? kCurly : 0u) |
           (guillemets != 0 ? kGuillemets : 0u);
}

bool ends_with_quote(std::string_view text) {
    std::string_view end = strip_trailing_marks(text);
    if (!end.empty() && end.back() == '.')
        end = strip_trailing_marks(end.substr(0, end.size() - 1));
    return ends_with(end, "\"") || ends_with(end, "\xE2\x80\x9C") ||
           ends_with(end, "\xE2\x80\x9D") || ends_with(end, "\xC2\xAB") ||
           ends_with(end, "\xC2\xBB");
}

bool quoted_subject_cut(std::string_view label, std::string_view body) {
    return ends_with_quote(body) && (unpaired_quotes(label) & unpaired_quotes(body)) != 0;
}

bool starts_with_mark(std::string_view text) {
    return strip_leading_marks(text).size() != text.size();
}

void make_system(ChatEntry& entry, std::string_view text, ChatText& chat,
                 std::optional<NoticeKind> kind) {
    entry.kind = ChatEntryKind::system;
    entry.sender.clear();
    entry.text = std::string(strip_leading_marks(text));
    const bool group = kind && *kind == NoticeKind::group_event;
    entry.system_kind = group ? SystemKind::group_event : SystemKind::notice;
    if (group) chat.group_events = true;
}

void make_system(ChatEntry& entry, std::string_view text, ChatText& chat) {
    make_system(entry, text, chat, WhatsAppNotices::instance().match(text));
}

// A message from label whose words are body, unless the words are one of
// WhatsApp's notices that an export writes after the chat's name: one whose
// words tell it apart alone, or any behind the mark iPhone exports put
// before WhatsApp's own words.
void label_message(const ChatHeader& header, std::string_view label, std::string_view body,
                   ChatEntry& entry, ChatText& chat) {
    const WhatsAppNotices& notices = WhatsAppNotices::instance();
    const bool marked = starts_with_mark(body);
    if (const auto notice = notices.find(body, !marked);
        notice && (notice->stands_alone || !notices.is_deleted_message(body))) {
        make_system(entry, body, chat, notice->kind);
        return;
    }
    entry.kind = ChatEntryKind::message;
    entry.sender = model::display_name(label);
    // The mark iPhone exports put before WhatsApp's words ("‎image
    // omitted", "‎Location: ...") is theirs, not the sender's.
    if (header.iphone_form) {
        while (body.substr(0, 3) == "\xE2\x80\x8E") body.remove_prefix(3);
    }
    entry.text = std::string(body);
}

// Who speaks in the rest of a header line, and what. Returns false where a
// writer may have left out the space after the colon ("Dana:see you"): a
// system line that holds a colon, or a label that does.
bool read_rest(const ChatHeader& header, ChatEntry& entry, ChatText& chat) {
    const std::string_view rest = header.rest;
    // iPhone exports start WhatsApp's own lines with a left-to-right mark;
    // names never do.
    if (header.iphone_form && rest.substr(0, 3) == "\xE2\x80\x8E") {
        make_system(entry, rest, chat);
        return true;
    }
    std::size_t colon = rest.find(": ");
    std::size_t body_start = colon + 2;
    if (colon == std::string_view::npos) {
        const std::string_view end = strip_trailing_marks(rest);
        if (!end.empty() && end.back() == ':' && end.find(": ") == std::string_view::npos) {
            colon = end.size() - 1;  // "Carol:" sent nothing that was exported
            body_start = rest.size();
        }
    }
    if (colon != std::string_view::npos) {
        const std::string_view label =
            strip_trailing_marks(strip_leading_marks(rest.substr(0, colon)));
        const std::string_view body = rest.substr(std::min(body_start, rest.size()));
        if (!label.empty()) {
            // A name may hold any character; the line is a notice only
            // where its words are one's, the colon inside its subject.
            if (const auto notice = WhatsAppNotices::instance().find_in_line(rest, colon)) {
                make_system(entry, rest, chat, notice->kind);
                return false;
            }
            if (!quoted_subject_cut(label, body)) {
                label_message(header, label, body, entry, chat);
                return label.find(':') == std::string_view::npos;
            }
        }
    }
    make_system(entry, rest, chat);
    return rest.find(':') == std::string_view::npos;
}

struct UnspacedCandidate {
    std::size_t entry;             // in ChatText::entries
    std::size_t first_line_bytes;  // of its text, before the lines that continue it
};

// A line that begins with one of the chat's writers and a colon with no
// space after it is that writer's message: some exports drop the space.
// Only writers known from their other lines count, so a notice that holds a
// colon stays one.
void read_unspaced_labels(const std::vector<std::optional<ChatHeader>>& headers,
                          const std::vector<UnspacedCandidate>& candidates, ChatText& chat) {
    std::set<std::string> writers;
    std::size_t next = 0;
    for (std::size_t i = 0; i < chat.entries.size(); ++i) {
        if (next < candidates.size() && candidates[next].entry == i) {
            ++next;
            continue;
        }
        if (chat.entries[i].kind == ChatEntryKind::message) writers.insert(chat.entries[i].sender);
    }
    if (writers.empty()) return;
    bool changed = false;
    for (const UnspacedCandidate& candidate : candidates) {
        ChatEntry& entry = chat.entries[candidate.entry];
        if (entry.kind == ChatEntryKind::message && writers.count(entry.sender) != 0) continue;
        const ChatHeader& header = *headers[entry.line - 1];
        const std::string_view rest = header.rest;
        for (std::size_t colon = rest.find(':'); colon != std::string_view::npos;
             colon = rest.find(':', colon + 1)) {
            const std::string_view label =
                strip_trailing_marks(strip_leading_marks(rest.substr(0, colon)));
            const std::string sender = model::display_name(label);
            if (writers.count(sender) == 0) continue;
            ChatEntry read;
            read.line = entry.line;
            label_message(header, sender, rest.substr(colon + 1), read, chat);
            // The lines that continued it stay with it.
            read.text.append(entry.text, candidate.first_line_bytes);
            entry.kind = read.kind;
            entry.sender = std::move(read.sender);
            entry.text = std::move(read.text);
            entry.system_kind = read.system_kind;
            changed = true;
            break;
        }
    }
    if (!changed) return;
    // A line first taken for a group event may have been a message.
    chat.group_events = false;
    for (const ChatEntry& entry : chat.entries) {
        if (entry.kind == ChatEntryKind::system && entry.system_kind == SystemKind::group_event) {
            chat.group_events = true;
        }
    }
}

bool before(const LocalDateTime& a, const LocalDateTime& b) {
    return std::tie(a.month, a.day) < std::tie(b.month, b.day);
}

// Years for dates written without one: a year on where the dates go back
// within the chat, a year back where they go forward reading from the end.
void infer_years(ChatText& chat, const ChatTextOptions& options) {
    std::vector<ChatEntry*> dated;
    for (ChatEntry& entry : chat.entries) {
        if (entry.dated) dated.push_back(&entry);
    }
    std::size_t first_known = dated.size();
    for (std::size_t i = 0; i < dated.size(); ++i) {
        if (dated[i]->local.year != 0) {
            first_known = i;
            break;
        }
    }
    auto assign = [&](ChatEntry& entry, int year) {
        entry.local.year = year;
        entry.year_inferred = true;
        ++chat.inferred_years;
    };
    // Forward from every written year.
    int year = 0;
    const LocalDateTime* previous = nullptr;
    for (std::size_t i = first_known; i < dated.size(); ++i) {
        ChatEntry& entry = *dated[i];
        if (entry.local.year != 0 && !entry.year_inferred) {
            year = entry.local.year;
        } else {
            if (previous && before(entry.local, *previous)) ++year;
            assign(entry, year);
        }
        previous = &entry.local;
    }
    // Backward from the first written year, or from the export's date.
    std::size_t end = first_known;
    if (first_known == dated.size()) {
        if (dated.empty()) return;
        const LocalDateTime exported = options.exported.value_or(today());
        chat.years_from_export_date = true;
        ChatEntry& last = *dated.back();
        assign(last, before(exported, last.local) ? exported.year - 1 : exported.year);
        end = dated.size() - 1;
    }
    if (end == 0) return;
    year = dated[end]->local.year;
    const LocalDateTime* next = &dated[end]->local;
    for (std::size_t i = end; i-- > 0;) {
        ChatEntry& entry = *dated[i];
        if (before(*next, entry.local)) --year;
        assign(entry, year);
        next = &entry.local;
    }
}

}  // namespace

const char* to_text(SystemKind kind) {
    return kind == SystemKind::group_event ? "group_event" : "notice";
}

EngineResult<ChatText> parse_chat_text(std::string raw, const ChatTextOptions& options) {
    const std::string text = decode_chat_text(std::move(raw));
    const std::vector<std::string_view> lines = split_lines(text);

    std::vector<std::optional<ChatHeader>> headers;
    headers.reserve(lines.size());
    map_fresh_memory(headers.data(), lines.size() * sizeof(headers[0]));
    headers.resize(lines.size());
    std::map<int, std::size_t> shapes;  // form -> number of headers
    std::vector<std::string> month_keys;
    std::size_t header_count = 0;
    bool any_text = false;
    std::size_t terminated = 0;
    std::size_t bare = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        headers[i] = match_chat_header(lines[i]);
        if (headers[i]) ++(headers[i]->bare ? bare : terminated);
    }
    // A text without a terminator after the time is a header only where the
    // file writes no other kind, and only before a name.
    const bool bare_headers = bare > terminated;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (headers[i] && headers[i]->bare &&
            (!bare_headers || headers[i]->rest.find(": ") == std::string_view::npos)) {
            headers[i].reset();
        }
        if (headers[i]) {
            ++header_count;
            if (headers[i]->named()) {
                month_keys.push_back(*headers[i]->month_key);
            } else {
                ++shapes[shape_of(*headers[i])];
            }
        }
        if (!any_text && !blank(lines[i])) any_text = true;
    }
    ChatText chat;
    if (header_count == 0) {
        if (!any_text) return chat;
        return fail(source_error(kNotAChat,
                                 "no line of the WhatsApp export starts with a known date form"));
    }

    std::map<int, DateOrder> orders;
    std::size_t real_dates = 0;
    std::size_t largest_shape = 0;
    for (const auto& [shape, members] : shapes) {
        std::size_t valid = 0;
        orders[shape] = decide_order(headers, shape, valid);
        real_dates += valid;
        if (members > largest_shape) {
            largest_shape = members;
            chat.order = orders[shape];
        }
    }
    const std::size_t month_language =
        month_keys.empty() ? 0 : MonthNames::instance().best_language(month_keys);

    chat.entries.reserve(header_count);
    map_fresh_memory(chat.entries.data(), header_count * sizeof(ChatEntry));
    std::vector<UnspacedCandidate> unspaced;
    std::vector<std::string_view> leading;
    ChatEntry* current = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!headers[i]) {
            if (current) {
                current->text.push_back('\n');
                current->text.append(lines[i]);
            } else if (!blank(lines[i]) || !leading.empty()) {
                leading.push_back(lines[i]);
            }
            continue;
        }
        const ChatHeader& header = *headers[i];
        ChatEntry entry;
        entry.line = static_cast<std::uint32_t>(i + 1);
        entry.seconds_written = header.seconds_written;
        const DateOrder order = header.named() ? chat.order : orders[shape_of(header)];
        if (auto date = header_date(header, order, month_language)) {
            entry.local = *date;
            if (header.named()) ++real_dates;
        } else {
            entry.dated = false;
            ++chat.undated;
        }
        if (!read_rest(header, entry, chat)) {
            unspaced.push_back({chat.entries.size(), entry.text.size()});
        }
        chat.entries.push_back(std::move(entry));
        current = &chat.entries.back();
    }
    if (real_dates == 0) {
        return fail(source_error(kNotAChat, "no header of the WhatsApp export holds a real date"));
    }
    if (!unspaced.empty()) read_unspaced_labels(headers, unspaced, chat);
    while (!leading.empty() && blank(leading.back())) leading.pop_back();
    if (!leading.empty()) {
        // Lines above the first header (a title someone added, a cut-off
        // start): kept, as nobody's words, before the first message.
        ChatEntry note;
        note.kind = ChatEntryKind::system;
        note.system_kind = SystemKind::notice;
        note.dated = false;
        note.line = 1;
        for (std::size_t i = 0; i < leading.size(); ++i) {
            if (i) note.text.push_back('\n');
            note.text.append(leading[i]);
        }
        chat.leading_lines = leading.size();
        chat.entries.insert(chat.entries.begin(), std::move(note));
    }
    infer_years(chat, options);
    for (ChatEntry& entry : chat.entries) {
        if (entry.dated && entry.year_inferred &&
            !is_real_date(entry.local.year, entry.local.month, entry.local.day)) {
            entry.dated = false;  // 29 February of a year that has none
            ++chat.undated;
        }
        // Trailing blank continuation lines are an artefact of the export.
        while (!entry.text.empty() && (entry.text.back() == '\n' || entry.text.back() == '\r')) {
            entry.text.pop_back();
        }
    }
    return chat;
}

}  // namespace pv::engine::android
