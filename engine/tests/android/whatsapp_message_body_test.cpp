// Attachment, deleted and edited forms of exported WhatsApp message texts.
#include "android/whatsapp_message_body.h"

#include <gtest/gtest.h>

namespace pv::engine::android {
namespace {

struct Case {
    const char* text;
    const char* attachment;  // null: none
    bool omitted;
    bool deleted;
    bool edited;
    const char* remaining;
};

TEST(WhatsAppMessageBody, reads_attachment_deleted_and_edited_forms) {
    const Case cases[] = {
        {"IMG-20210428-WA0001.jpg (file attached)", "IMG-20210428-WA0001.jpg", false, false, false,
         ""},
        {"IMG-20210428-WA0001.jpg (file attached)\nat the beach", "IMG-20210428-WA0001.jpg", false,
         false, false, "at the beach"},
        {"IMG-20210428-WA0002.jpg (Datei angehängt)", "IMG-20210428-WA0002.jpg", false, false,
         false, ""},
        {"PTT-20210428-WA0003.opus (anything in the archive)", "PTT-20210428-WA0003.opus", false,
         false, false, ""},
        {"\xE2\x80\x8E<attached: 00000042-PHOTO-2021-04-28-21-41-05.jpg>",
         "00000042-PHOTO-2021-04-28-21-41-05.jpg", false, false, false, ""},
        {"<Media omitted>", nullptr, true, false, false, ""},
        {"\xE2\x80\x8Eimage omitted", nullptr, true, false, false, ""},
        {"This message was deleted", nullptr, false, true, false, ""},
        {"You deleted this message", nullptr, false, true, false, ""},
        {"see you soon <This message was edited>", nullptr, false, false, true, "see you soon"},
        {"notes.txt (not in the archive)", nullptr, false, false, false,
         "notes.txt (not in the archive)"},
        {"Let's meet (maybe)", nullptr, false, false, false, "Let's meet (maybe)"},
        {"This message was deleted\nbut this line was not", nullptr, false, false, false,
         "This message was deleted\nbut this line was not"},
    };
    auto in_archive = [](const std::string& name) { return name == "PTT-20210428-WA0003.opus"; };
    for (const Case& c : cases) {
        const MessageBody body = read_message_body(c.text, in_archive);
        EXPECT_EQ(body.attachment_name.has_value(), c.attachment != nullptr) << c.text;
        if (c.attachment && body.attachment_name) {
            EXPECT_EQ(*body.attachment_name, c.attachment);
        }
        EXPECT_EQ(body.media_omitted, c.omitted) << c.text;
        EXPECT_EQ(body.deleted, c.deleted) << c.text;
        EXPECT_EQ(body.edited, c.edited) << c.text;
        EXPECT_EQ(body.text, c.remaining) << c.text;
    }
}

}  // namespace
}  // namespace pv::engine::android
