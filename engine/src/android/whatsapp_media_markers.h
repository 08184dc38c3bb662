// How WhatsApp exports write media into the chat text, from
// data/whatsapp_media_markers.tsv, in every language of the table; phrases
// are compared as comparable_text() leaves them (export_text.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "android/phrase_set.h"

namespace pv::engine::android {

class WhatsAppMediaMarkers {
  public:
    static const WhatsAppMediaMarkers& instance();

    // The word of the iPhone form "<attached: name>" ("Anhang", "adjunto").
    bool is_attached_word(std::string_view word) const;
    // The words of the Android form "name.ext (file attached)".
    bool is_file_attached(std::string_view words) const;
    // The words of the Android placeholder "<Media omitted>".
    bool is_media_omitted(std::string_view words) const;
    // The media type an iPhone placeholder ("image omitted") stands for: ""
    // for a document, nothing when the text is none.
    std::optional<std::string> omitted_media_type(std::string_view text) const;
    // The words of the note "<This message was edited>".
    bool is_edited_note(std::string_view words) const;

  private:
    WhatsAppMediaMarkers();
    PhraseSet attached_;
    PhraseSet file_attached_;
    PhraseSet media_omitted_;
    PhraseSet omitted_;  // phrase -> media type
    PhraseSet edited_;
};

}  // namespace pv::engine::android
