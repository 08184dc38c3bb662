// What the text of one exported WhatsApp message stands for: plain text, an
// attachment line in one of its forms, a deleted message, an edited one.
//
// Attachment lines: "IMG-20210428-WA0001.jpg (file attached)" (the words in
// brackets translated by locale; any "name.ext (...)" whose name the archive
// holds counts too), "<attached: 00000042-PHOTO-2021-04-28-21-41-05.jpg>" and
// the omitted-media placeholders of exports made without media ("<Media
// omitted>", "image omitted", ...). A caption on the lines after the
// attachment line stays the message's text.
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

}  // namespace pv::engine::android
