#include "android/whatsapp_media_markers.h"

#include "android/embedded_tables.h"
#include "android/phrase_table.h"

namespace pv::engine::android {
namespace {

struct OmittedColumn {
    const char* name;
    const char* media_type;
};
constexpr OmittedColumn kOmittedColumns[] = {
    {"image_omitted", "image/*"},           {"video_omitted", "video/*"},
    {"audio_omitted", "audio/*"},           {"sticker_omitted", "image/webp"},
    {"gif_omitted", "image/gif"},           {"document_omitted", ""},
    {"contact_card_omitted", "text/vcard"},
};

void load(const PhraseTable& table, const char* column, PhraseSet& into) {
    for (const Phrase& phrase : table.column(column)) into.add(phrase.text);
}

}  // namespace

const WhatsAppMediaMarkers& WhatsAppMediaMarkers::instance() {
    static const WhatsAppMediaMarkers markers;
    return markers;
}

WhatsAppMediaMarkers::WhatsAppMediaMarkers() {
    const PhraseTable table(tables::whatsapp_media_markers);
    load(table, "attached", attached_);
    load(table, "file_attached", file_attached_);
    load(table, "media_omitted", media_omitted_);
    load(table, "edited", edited_);
    for (const OmittedColumn& column : kOmittedColumns) {
        for (const Phrase& phrase : table.column(column.name)) {
            omitted_.add(phrase.text, column.media_type);
        }
    }
}

bool WhatsAppMediaMarkers::is_attached_word(std::string_view word) const {
    return attached_.contains(word);
}

bool WhatsAppMediaMarkers::is_file_attached(std::string_view words) const {
    return file_attached_.contains(words);
}

bool WhatsAppMediaMarkers::is_media_omitted(std::string_view words) const {
    return media_omitted_.contains(words);
}

std::optional<std::string> WhatsAppMediaMarkers::omitted_media_type(std::string_view text) const {
    const std::string* type = omitted_.find(text);
    if (!type) return std::nullopt;
    return *type;
}

bool WhatsAppMediaMarkers::is_edited_note(std::string_view words) const {
    return edited_.contains(words);
}

}  // namespace pv::engine::android
