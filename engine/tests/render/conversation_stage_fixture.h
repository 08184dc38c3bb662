// A private stage made by the real stage writer from a generated
// conversation that exercises the PDF: SMS, iMessage and WhatsApp one-to-one
// messages interleaved in time, a group chat, Arabic, Hebrew, CJK and emoji,
// a JPEG, PNG, GIF and HEIC picture, a corrupt JPEG, a missing attachment,
// a voice note, a reaction, an edit and an unsent message. Every message
// text starts with a marker "m01".."mNN" in time order.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {

struct StagedConversation {
    std::unique_ptr<PrivateStage> stage;
    std::unique_ptr<TempFolder> sources;  // the attachment files the stage was made from
    // Markers of the one-to-one messages in time order, then per group.
    std::vector<std::string> direct_markers;
    std::vector<std::string> group_markers;
    // The non-missing attachments' source files, in extract order.
    std::vector<std::filesystem::path> attachment_sources;
    std::string contact_name = "Jane Doe";
    std::string contact_number = "+15550100123";
};

// Fails the calling test (ASSERT) when the stage cannot be written.
StagedConversation make_staged_conversation();

// A stage of one conversation with one received message per picture, each
// message's text its marker "p1".."pN".
StagedConversation make_staged_pictures(const std::vector<std::filesystem::path>& pictures);

// A stage of one conversation with one received message per text.
StagedConversation make_staged_texts(const std::vector<std::string>& texts);

// A stage where every name is name: the contact's (the channel's and her
// participant's), a group's title, and a member of it who writes under it.
// Forty one-to-one messages "n1".."n40" (a few pages) and the group's three.
StagedConversation make_staged_names(const std::string& name);

// A stage of an iPhone's SMS with Jane Doe (s1 received, s2 sent, s3
// received) and a WhatsApp export read without the owner's name: seven
// messages "u1".."u7" from its two names whose direction is unconfirmed.
StagedConversation make_staged_unconfirmed_export();

struct JpegForm {
    int orientation = 1;       // an EXIF orientation tag when not 1
    bool progressive = false;  // libjpeg's progressive script of ten scans
    bool grain = true;         // sensor-like noise; without, a smooth gradient
};

// Writes a photo-like JPEG (a gradient with sensor-like noise, 4:2:0,
// quality 90, as a phone camera writes it).
void write_camera_jpeg(const std::filesystem::path& path, int width, int height,
                       JpegForm form = {});

std::string read_file(const std::filesystem::path& path);

}  // namespace pv::engine::testing
