// What the text of one exported WhatsApp message stands for: plain text, an
// attachment line in one of its forms, a medium left out of the export, a
// deleted message, an edited one. The words are WhatsApp's, in every
// language of data/whatsapp_media_markers.tsv and whatsapp_notices.tsv.
//
// Attachment lines:
// - Android "IMG-20210428-WA0001.jpg (file attached)", the words in brackets
//   translated; any "name.ext (...)" whose name the archive holds or that is
//   named the way WhatsApp names media counts too;
// - iPhone "<attached: 00000042-PHOTO-2021-04-28-21-41-05.jpg>", the word
//   translated, with spaces inside the brackets or none, after a left-to-right
//   mark, and after other text on the same line (a document's title, which is
//   dropped when the file's name repeats it); and the older suffix form
//   "2015-08-04-PHOTO-00004762.jpg <attached>";
// - placeholders of exports made without media: Android "<Media omitted>",
//   iPhone "image omitted", "Some file.txt document omitted".
// A caption on the lines after the attachment line stays the message's text.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pv::engine::android {

struct MessageBody {
    std::string text;
    std::optional<std::string> attachment_name;  // as the export names it
    bool media_omitted = false;                  // exported without media
    std::string omitted_mime_type;               // "image/*" for "image omitted"
    bool deleted = false;
    bool edited = false;
};

// in_archive tells whether the export holds a medium of that name.
MessageBody read_message_body(const std::string& text,
                              const std::function<bool(const std::string&)>& in_archive);
// The same, the text taken where it is kept whole.
MessageBody read_message_body(std::string&& text,
                              const std::function<bool(const std::string&)>& in_archive);

}  // namespace pv::engine::android
