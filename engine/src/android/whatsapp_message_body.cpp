#include "android/whatsapp_message_body.h"

#include <cstring>
#include <string_view>

#include "android/export_text.h"
#include "android/whatsapp_media_markers.h"
#include "android/whatsapp_notices.h"

namespace pv::engine::android {
namespace {

constexpr std::string_view kSingleAngle = "\xE2\x80\xB9";  // ‹, written for "<" by some phones

// Without the marks and spaces around it.
std::string_view trimmed(std::string_view text) {
    for (;;) {
        const std::string_view stripped = strip_leading_marks(text);
        const std::size_t space = space_length(stripped);
        if (space == 0) return strip_trailing_marks(stripped);
        text = stripped.substr(space);
    }
}

// Where the last left-to-right or right-to-left mark (U+200E, U+200F)
// begins, npos when there is none. Their lead byte is looked for from the
// end by memrchr: a long line holds few or none.
std::size_t last_direction_mark(std::string_view line) {
    const char* const data = line.data();
    std::size_t before = line.size() >= 2 ? line.size() - 2 : 0;
    while (before > 0) {
        const void* at = ::memrchr(data, '\xE2', before);
        if (at == nullptr) break;
        const auto pos = static_cast<std::size_t>(static_cast<const char*>(at) - data);
        if (data[pos + 1] == '\x80' && (data[pos + 2] == '\x8E' || data[pos + 2] == '\x8F')) {
            return pos;
        }
        before = pos;
    }
    return std::string_view::npos;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "IMG-20210428-WA0001.jpg": the names WhatsApp on Android gives media.
bool android_media_name(std::string_view name) {
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash < 3 || dash > 4) return false;
    std::string_view rest = name.substr(dash + 1);
    if (rest.size() < 8 + 3 + 4) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!is_digit(rest[i])) return false;
    }
    return rest.substr(8, 3) == "-WA" && is_digit(rest[11]) &&
           name.find('.') != std::string_view::npos;
}

// "00000042-PHOTO-2021-04-28-21-41-05.jpg": the names of media in iPhone
// exports, a running number in front.
bool iphone_media_name(std::string_view name) {
    if (name.size() < 10 || name[8] != '-') return false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!is_digit(name[i])) return false;
    }
    return true;
}

bool has_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size() &&
           name.size() - dot <= 6 && name.find('/') == std::string_view::npos;
}

// The position of the "<" (or "‹") that opens a bracket closing at the end
// of line, npos when the line does not end in one.
std::size_t bracket_open(std::string_view line, std::size_t& open_length) {
    if (line.empty() || line.back() != '>') return std::string_view::npos;
    const std::size_t angle = line.rfind('<');
    const std::size_t single = line.rfind(kSingleAngle);
    if (single != std::string_view::npos && (angle == std::string_view::npos || single > angle)) {
        open_length = kSingleAngle.size();
        return single;
    }
    open_length = 1;
    return angle;
}

// Text before a document's attachment marker that only repeats its title:
// "Some file.txt" or "Resume.pdf • 2 pages" in front of
// "<attached: 00000047-Resume.pdf>".
bool repeats_title(std::string_view before, std::string_view name) {
    before = trimmed(before);
    if (before.empty()) return true;
    if (iphone_media_name(name)) name.remove_prefix(9);
    const std::size_t bullet = before.find("\xE2\x80\xA2");  // •
    if (bullet != std::string_view::npos) before = trimmed(before.substr(0, bullet));
    return before == name;
}

void append_caption(std::string& caption, std::string_view rest) {
    if (rest.empty()) return;
    if (!caption.empty()) caption.push_back('\n');
    caption.append(rest);
}

// "<attached: name>", "< attached: name >", "text <Anhang: name>".
bool iphone_attachment(std::string_view line, std::string_view rest, MessageBody& body,
                       const std::function<bool(const std::string&)>& in_archive) {
    std::size_t open_length = 0;
    const std::size_t open = bracket_open(line, open_length);
    if (open == std::string_view::npos) return false;
    const std::string_view inside =
        line.substr(open + open_length, line.size() - open - open_length - 1);
    const std::size_t colon = inside.find(':');
    const auto& markers = WhatsAppMediaMarkers::instance();
    if (colon == std::string_view::npos) {
        // "2015-08-04-PHOTO-00004762.jpg <attached>"
        if (!markers.is_attached_word(inside)) return false;
        const std::string_view name = trimmed(line.substr(0, open));
        if (name.empty()) return false;
        body.attachment_name = std::string(name);
        body.text = std::string(rest);
        return true;
    }
    const std::string name(trimmed(inside.substr(colon + 1)));
    if (name.empty()) return false;
    const std::string_view word = inside.substr(0, colon);
    if (!markers.is_attached_word(word) && !iphone_media_name(name) && !in_archive(name)) {
        return false;
    }
    body.attachment_name = name;
    const std::string_view before = line.substr(0, open);
    std::string caption;
    if (!repeats_title(before, name)) caption = std::string(trimmed(before));
    append_caption(caption, rest);
    body.text = std::move(caption);
    return true;
}

// "IMG-20210428-WA0001.jpg (file attached)", translated.
bool android_attachment(std::string_view line, std::string_view rest, MessageBody& body,
                        const std::function<bool(const std::string&)>& in_archive) {
    if (line.empty() || line.back() != ')') return false;
    const std::size_t open = line.rfind(" (");
    if (open == std::string_view::npos) return false;
    const std::string name(trimmed(line.substr(0, open)));
    const std::string_view words = line.substr(open + 2, line.size() - open - 3);
    if (!has_extension(name)) return false;
    if (!WhatsAppMediaMarkers::instance().is_file_attached(words) && !android_media_name(name) &&
        !in_archive(name)) {
        return false;
    }
    body.attachment_name = name;
    body.text = std::string(rest);
    return true;
}

// "<Media omitted>", "image omitted", "Some file.txt document omitted".
bool omitted_media(std::string_view line, std::string_view rest, MessageBody& body) {
    const auto& markers = WhatsAppMediaMarkers::instance();
    std::size_t open_length = 0;
    const std::size_t open = bracket_open(line, open_length);
    if (open == 0 &&
        markers.is_media_omitted(line.substr(open_length, line.size() - open_length - 1))) {
        body.media_omitted = true;
        body.text = std::string(rest);
        return true;
    }
    if (auto type = markers.omitted_media_type(line)) {
        body.media_omitted = true;
        body.omitted_mime_type = *type;
        body.text = std::string(rest);
        return true;
    }
    // A document's title stands in front, a direction mark (left-to-right,
    // right-to-left in Arabic exports) before the placeholder.
    const std::size_t mark = last_direction_mark(line);
    if (mark == std::string_view::npos || mark == 0) return false;
    auto type = markers.omitted_media_type(line.substr(mark));
    if (!type) return false;
    std::string_view title = trimmed(line.substr(0, mark));
    const std::size_t bullet = title.find("\xE2\x80\xA2");
    if (bullet != std::string_view::npos) title = trimmed(title.substr(0, bullet));
    body.media_omitted = true;
    body.omitted_mime_type = *type;
    if (!title.empty()) body.attachment_name = std::string(title);
    body.text = std::string(rest);
    return true;
}

}  // namespace

namespace {

// Reads full into body; true when the message's text is full as it stands
// (body.text is then left to the caller).
bool read_body(std::string_view full, const std::function<bool(const std::string&)>& in_archive,
               MessageBody& body) {
    std::string_view text = full;
    {
        // "... <This message was edited>" at the very end.
        const std::string_view tail = strip_trailing_marks(text);
        std::size_t open_length = 0;
        const std::size_t open = bracket_open(tail, open_length);
        if (open != std::string_view::npos &&
            WhatsAppMediaMarkers::instance().is_edited_note(
                tail.substr(open + open_length, tail.size() - open - open_length - 1))) {
            body.edited = true;
            text = strip_trailing_marks(tail.substr(0, open));
        }
    }
    const std::size_t newline = text.find('\n');
    const std::string_view first = trimmed(text.substr(0, newline));
    const std::string_view rest =
        newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

    if (rest.empty() && WhatsAppNotices::instance().is_deleted_message(first)) {
        body.deleted = true;
        return false;
    }
    if (omitted_media(first, rest, body)) return false;
    if (iphone_attachment(first, rest, body, in_archive)) return false;
    if (android_attachment(first, rest, body, in_archive)) return false;
    if (text.size() == full.size()) return true;
    body.text = std::string(text);
    return false;
}

}  // namespace

MessageBody read_message_body(const std::string& text,
                              const std::function<bool(const std::string&)>& in_archive) {
    MessageBody body;
    if (read_body(text, in_archive, body)) body.text = text;
    return body;
}

MessageBody read_message_body(std::string&& text,
                              const std::function<bool(const std::string&)>& in_archive) {
    MessageBody body;
    if (read_body(text, in_archive, body)) {
        // A text of many lines grew as they were joined: kept, it holds no
        // more room than a copy would.
        if (text.capacity() - text.size() > 32) text.shrink_to_fit();
        body.text = std::move(text);
    }
    return body;
}

}  // namespace pv::engine::android
