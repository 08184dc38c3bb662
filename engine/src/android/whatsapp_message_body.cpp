#include "android/whatsapp_message_body.h"

#include <array>
#include <string_view>

#include "android/export_text.h"

namespace pv::engine::android {
namespace {

constexpr std::array<std::string_view, 9> kFileAttachedMarkers = {
    "(file attached)",      "(Datei angehängt)", "(archivo adjunto)",
    "(fichier joint)",      "(arquivo anexado)", "(file allegato)",
    "(bestand bijgevoegd)", "(plik załączony)",  "(dosya ekli)"};

constexpr std::array<std::string_view, 8> kMediaOmitted = {
    "<Media omitted>", "<Medien ausgeschlossen>", "<Multimedia omitido>", "<Médias omis>",
    "<Mídia oculta>",  "<Media omessi>",          "<Media weggelaten>",   "<Pominięto multimedia>"};

struct OmittedKind {
    std::string_view text;
    std::string_view mime;
};
constexpr std::array<OmittedKind, 7> kOmittedKinds = {{{"image omitted", "image/*"},
                                                       {"video omitted", "video/*"},
                                                       {"audio omitted", "audio/*"},
                                                       {"sticker omitted", "image/webp"},
                                                       {"GIF omitted", "image/gif"},
                                                       {"document omitted", ""},
                                                       {"Contact card omitted", "text/vcard"}}};

constexpr std::array<std::string_view, 4> kDeleted = {
    "This message was deleted", "You deleted this message", "This message was deleted.",
    "You deleted this message."};

constexpr std::string_view kEdited = "<This message was edited>";

std::string_view trimmed(std::string_view text) {
    return strip_trailing_marks(strip_leading_marks(text));
}

}  // namespace

MessageBody read_message_body(const std::string& full,
                              const std::function<bool(const std::string&)>& in_archive) {
    MessageBody body;
    std::string_view text = full;
    {
        std::string_view tail = strip_trailing_marks(text);
        if (tail.size() >= kEdited.size() && tail.substr(tail.size() - kEdited.size()) == kEdited) {
            body.edited = true;
            text = strip_trailing_marks(tail.substr(0, tail.size() - kEdited.size()));
        }
    }
    const std::size_t newline = text.find('\n');
    const std::string_view first_raw = text.substr(0, newline);
    const std::string_view rest =
        newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    const std::string_view first = trimmed(first_raw);

    for (std::string_view marker : kDeleted) {
        if (first == marker && rest.empty()) {
            body.deleted = true;
            return body;
        }
    }
    for (std::string_view marker : kMediaOmitted) {
        if (first == marker) {
            body.media_omitted = true;
            body.text = std::string(rest);
            return body;
        }
    }
    for (const OmittedKind& kind : kOmittedKinds) {
        if (first == kind.text) {
            body.media_omitted = true;
            body.omitted_mime_type = std::string(kind.mime);
            body.text = std::string(rest);
            return body;
        }
    }
    constexpr std::string_view attached = "<attached: ";
    if (first.substr(0, attached.size()) == attached) {
        const std::size_t close = first.find('>', attached.size());
        if (close != std::string_view::npos) {
            body.attachment_name =
                std::string(trimmed(first.substr(attached.size(), close - attached.size())));
            std::string caption(trimmed(first.substr(close + 1)));
            if (!rest.empty()) {
                if (!caption.empty()) caption.push_back('\n');
                caption.append(rest);
            }
            body.text = std::move(caption);
            return body;
        }
    }
    // "name.ext (words)": known words, or a name the archive holds.
    const std::size_t open = first.rfind(" (");
    if (open != std::string_view::npos && first.back() == ')') {
        const std::string name(trimmed(first.substr(0, open)));
        const std::string_view marker = first.substr(open + 1);
        bool known = false;
        for (std::string_view m : kFileAttachedMarkers) known = known || marker == m;
        const std::size_t dot = name.rfind('.');
        const bool has_extension = dot != std::string::npos && dot > 0 && dot + 1 < name.size() &&
                                   name.size() - dot <= 6 && name.find('/') == std::string::npos;
        if (has_extension && (known || in_archive(name))) {
            body.attachment_name = name;
            body.text = std::string(rest);
            return body;
        }
    }
    body.text = std::string(text);
    return body;
}

}  // namespace pv::engine::android
