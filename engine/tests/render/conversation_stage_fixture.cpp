#include "render/conversation_stage_fixture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/work_dir.h"
#include "model/extract_document.h"
#include "stage/diagnostics_trace.h"
#include "stage/stage_writer.h"

namespace pv::engine::testing {
namespace {

namespace fs = std::filesystem;
using namespace pv::engine::model;

constexpr std::int64_t kStart = 1709647357000;  // 5 March 2024, 14:02:37 UTC
constexpr std::int64_t kMinute = 60'000;

Message text_message(const std::string& id, Service service, std::int64_t t, bool sent,
                     const std::string& text) {
    Message m;
    m.id = id;
    m.service = service;
    m.time_utc_ms = t;
    m.direction = sent ? Direction::sent : Direction::received;
    m.sender = sent ? kSelfSender : "p1";
    m.text = text;
    return m;
}

Attachment file_attachment(const fs::path& path, const std::string& name, const std::string& mime) {
    Attachment a;
    a.original_name = name;
    a.mime_type = mime;
    a.source_path = path;
    a.size_bytes = fs::file_size(path);
    return a;
}

// The SMS/iMessage channel of an iPhone backup with Jane Doe, and its
// one-to-one conversation (without messages).
ChannelExtract iphone_sms_channel(const std::string& contact_name) {
    ChannelExtract sms;
    sms.channel = "sms_ios";
    sms.contact_name = contact_name;
    SourceDescription backup;
    backup.channel = "sms_ios";
    backup.kind = "iphone_backup";
    backup.description = "iPhone backup of Jane's test phone";
    sms.sources.push_back(backup);
    return sms;
}

Conversation sms_conversation_with_jane() {
    Conversation direct;
    direct.id = "sms_ios:chat:1";
    direct.channel = "sms_ios";
    direct.participants.push_back({"p1", "+15550100123", std::string("Jane Doe"), true});
    return direct;
}

// The selection of Jane Doe's SMS/iMessage messages, on any day.
nlohmann::ordered_json sms_selection() {
    return nlohmann::ordered_json::parse(R"({
        "contact": {"input": "+15550100123", "e164": "+15550100123", "region": "US"},
        "date_range": {"start_day": null, "end_day": null, "start_utc_ms": null,
                       "end_utc_ms": null, "basis": "utc_whole_days_inclusive"},
        "message_types": [{"channel": "sms_ios", "label": "SMS/iMessage"}],
        "include_direct_chats": true, "include_group_chats": true, "requested_scope": null})");
}

// Writes the document into the fixture's stage with the real stage writer.
void write_fixture_stage(const StagedConversation& out, ExtractDocument& doc) {
    auto work = WorkDir::create();
    ASSERT_TRUE(work.ok());
    DiagnosticsTrace trace;
    auto written = write_stage(out.stage->text(), OutputKind::consumer_stage, doc, **work, trace);
    EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().code);
}

}  // namespace

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

StagedConversation make_staged_conversation() {
    StagedConversation out;
    out.stage = std::make_unique<PrivateStage>();
    out.sources = std::make_unique<TempFolder>();
    const fs::path src = out.sources->path();

    // Pictures made once per test process by ImageMagick (a photo-like JPEG,
    // a PNG, a GIF, a HEIC), then copied for each stage.
    static TempFolder picture_cache;
    static const bool pictures_made = [] {
        const fs::path p = picture_cache.path();
        EXPECT_EQ(run_command("convert -size 640x480 gradient:steelblue-orange '" +
                              (p / "photo.jpg").string() + "'"),
                  0);
        EXPECT_EQ(run_command("convert -size 300x420 plasma:fractal '" +
                              (p / "drawing.png").string() + "'"),
                  0);
        EXPECT_EQ(
            run_command("convert -size 120x80 xc:gold -fill navy -draw 'circle 60,40 60,10' '" +
                        (p / "wave.gif").string() + "'"),
            0);
        EXPECT_EQ(run_command("convert -size 480x360 gradient:seagreen-white '" +
                              (p / "IMG_0002.HEIC").string() + "'"),
                  0);
        return true;
    }();
    EXPECT_TRUE(pictures_made);
    for (const char* name : {"photo.jpg", "drawing.png", "wave.gif", "IMG_0002.HEIC"})
        fs::copy_file(picture_cache.path() / name, src / name);
    {
        std::string jpeg = read_file(src / "photo.jpg");
        std::ofstream corrupt(src / "broken.jpg", std::ios::binary);
        corrupt << jpeg.substr(0, 300) << std::string(4000, '\x5a');
        std::ofstream voice(src / "voice note.m4a", std::ios::binary);
        voice << std::string(3000, '\x01');
    }

    ExtractDocument doc;
    doc.selection = nlohmann::ordered_json::parse(R"({
        "contact": {"input": "+1 555 0100 123", "e164": "+15550100123", "region": "US"},
        "date_range": {"start_day": null, "end_day": null, "start_utc_ms": null,
                       "end_utc_ms": null, "basis": "utc_whole_days_inclusive"},
        "message_types": [{"channel": "sms_ios", "label": "SMS/iMessage"},
                          {"channel": "whatsapp_android", "label": "WhatsApp"}],
        "include_direct_chats": true, "include_group_chats": true, "requested_scope": null})");

    ChannelExtract sms = iphone_sms_channel(out.contact_name);
    Conversation direct = sms_conversation_with_jane();

    ChannelExtract wa;
    wa.channel = "whatsapp_android";
    SourceDescription export_source;
    export_source.channel = "whatsapp_android";
    export_source.kind = "whatsapp_android_export";
    export_source.description = "WhatsApp chat export \"WhatsApp Chat with Jane Doe.txt\"";
    wa.sources.push_back(export_source);
    Conversation wa_direct;
    wa_direct.id = "whatsapp_android:chat:1";
    wa_direct.channel = "whatsapp_android";
    wa_direct.participants.push_back({"p1", "15550100123", std::string("Jane Doe"), true});

    std::int64_t t = kStart;
    int marker = 0;
    auto next = [&](const std::string& text) {
        char m[16];
        std::snprintf(m, sizeof m, "m%02d", ++marker);
        out.direct_markers.push_back(m);
        t += 7 * kMinute;
        return std::string(m) + " " + text;
    };
    auto add_sms = [&](Service s, bool sent, const std::string& text) -> Message& {
        std::string body = next(text);
        direct.messages.push_back(
            text_message("sms_ios:" + std::to_string(marker), s, t, sent, body));
        return direct.messages.back();
    };
    auto add_wa = [&](bool sent, const std::string& text) -> Message& {
        std::string body = next(text);
        wa_direct.messages.push_back(text_message("whatsapp_android:" + std::to_string(marker),
                                                  Service::whatsapp, t, sent, body));
        return wa_direct.messages.back();
    };

    add_sms(Service::sms, false, "Hi! Are we still on for dinner tomorrow? \U0001F35D\U0001F600");
    Message& photo =
        add_sms(Service::imessage, true, "Yes, 7pm at the usual place \U0001F44D\U0001F3FD");
    photo.attachments.push_back(file_attachment(src / "photo.jpg", "IMG_0001.JPG", "image/jpeg"));
    photo.reactions.push_back({"loved", std::nullopt, "p1", t + 1000});
    add_wa(
        false,
        "\u0645\u0631\u062d\u0628\u0627\u060c \u0643\u064a\u0641 \u062d\u0627\u0644\u0643\u061f");
    add_wa(true, "\u05e9\u05dc\u05d5\u05dd! \u05de\u05d4 \u05e9\u05dc\u05d5\u05de\u05da?");
    Message& heic = add_sms(Service::imessage, false,
                            "\u4f60\u597d\uff0c\u6211\u4eec\u660e\u5929\u89c1\u3002 "
                            "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8");
    heic.attachments.push_back(
        file_attachment(src / "IMG_0002.HEIC", "IMG_0002.HEIC", "image/heic"));
    Message& broken = add_sms(Service::imessage, false, "This picture is damaged");
    broken.attachments.push_back(file_attachment(src / "broken.jpg", "broken.jpg", "image/jpeg"));
    Message& missing = add_sms(Service::imessage, false, "This one was never downloaded");
    Attachment gone;
    gone.original_name = "IMG_0003.JPG";
    gone.mime_type = "image/jpeg";
    gone.size_bytes = 2'000'000;
    gone.missing = true;
    missing.attachments.push_back(gone);
    Message& pictures = add_wa(false, "A drawing and a little animation");
    pictures.attachments.push_back(
        file_attachment(src / "drawing.png", "drawing.png", "image/png"));
    pictures.attachments.push_back(file_attachment(src / "wave.gif", "wave.gif", "image/gif"));
    Message& voice = add_wa(true, "And a voice note");
    voice.attachments.push_back(
        file_attachment(src / "voice note.m4a", "voice note.m4a", "audio/mp4"));
    Message& edited = add_sms(Service::imessage, true, "Fixed the typo");
    edited.edited = true;
    edited.edit_history.push_back({std::nullopt, "Fixd the typo"});
    Message& unsent = add_sms(Service::imessage, false, "");
    unsent.text = "";
    unsent.unsent = true;
    out.direct_markers.pop_back();  // an unsent message has no text to find
    // A day later, a long message that has to run over a page break.
    t += 24 * 60 * kMinute;
    std::string long_text;
    for (int i = 0; i < 120; ++i)
        long_text += "Sentence " + std::to_string(i) + " of a long letter. ";
    add_sms(Service::sms, true, long_text + "The end.");

    Conversation group;
    group.id = "whatsapp_android:chat:2";
    group.channel = "whatsapp_android";
    group.kind = ConversationKind::group;
    group.title = "Family \U0001F46A";
    group.participants.push_back({"p1", "15550100123", std::string("Jane Doe"), true});
    group.participants.push_back({"p2", "15550100999", std::string("Uncle Bob"), false});
    std::int64_t g = kStart + 3 * kMinute;
    auto add_group = [&](const std::string& sender, const std::string& text, bool event) {
        std::string m = "g" + std::to_string(out.group_markers.size() + 1);
        out.group_markers.push_back(m);
        Message msg = text_message("whatsapp_android:g" + m, Service::whatsapp, g += kMinute,
                                   sender == kSelfSender, m + " " + text);
        msg.sender = sender;
        if (event) msg.system_event = SystemEvent{"participant_added", m + " " + text};
        group.messages.push_back(msg);
    };
    add_group("p2", "Who is bringing dessert?", false);
    add_group("p2", "Uncle Bob added Jane Doe", true);
    add_group(kSelfSender, "Me! \U0001F382", false);

    sms.conversations.push_back(std::move(direct));
    wa.conversations.push_back(std::move(wa_direct));
    wa.conversations.push_back(std::move(group));
    doc.channels.push_back(std::move(sms));
    doc.channels.push_back(std::move(wa));
    for (const auto& channel : doc.channels)
        for (const auto& c : channel.conversations)
            for (const auto& m : c.messages)
                for (const auto& a : m.attachments)
                    if (!a.missing && a.source_path)
                        out.attachment_sources.push_back(*a.source_path);

    write_fixture_stage(out, doc);
    return out;
}

StagedConversation make_staged_pictures(const std::vector<fs::path>& pictures) {
    StagedConversation out;
    out.stage = std::make_unique<PrivateStage>();
    out.sources = std::make_unique<TempFolder>();
    ExtractDocument doc;
    doc.selection = sms_selection();
    ChannelExtract sms = iphone_sms_channel(out.contact_name);
    Conversation direct = sms_conversation_with_jane();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::string marker = "p" + std::to_string(i + 1);
        out.direct_markers.push_back(marker);
        Message m = text_message("sms_ios:" + marker, Service::imessage,
                                 kStart + static_cast<std::int64_t>(i) * kMinute, false,
                                 marker + " a photo");
        std::string ext = pictures[i].extension().string();
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const char* mime = ext == ".png"    ? "image/png"
                           : ext == ".gif"  ? "image/gif"
                           : ext == ".heic" ? "image/heic"
                                            : "image/jpeg";
        m.attachments.push_back(
            file_attachment(pictures[i], pictures[i].filename().string(), mime));
        out.attachment_sources.push_back(pictures[i]);
        direct.messages.push_back(std::move(m));
    }
    sms.conversations.push_back(std::move(direct));
    doc.channels.push_back(std::move(sms));
    write_fixture_stage(out, doc);
    return out;
}

StagedConversation make_staged_texts(const std::vector<std::string>& texts) {
    StagedConversation out;
    out.stage = std::make_unique<PrivateStage>();
    ExtractDocument doc;
    doc.selection = sms_selection();
    ChannelExtract sms = iphone_sms_channel(out.contact_name);
    Conversation direct = sms_conversation_with_jane();
    for (std::size_t i = 0; i < texts.size(); ++i)
        direct.messages.push_back(text_message("sms_ios:t" + std::to_string(i), Service::imessage,
                                               kStart + static_cast<std::int64_t>(i) * kMinute,
                                               false, texts[i]));
    sms.conversations.push_back(std::move(direct));
    doc.channels.push_back(std::move(sms));
    write_fixture_stage(out, doc);
    return out;
}

StagedConversation make_staged_names(const std::string& name) {
    StagedConversation out;
    out.stage = std::make_unique<PrivateStage>();
    out.contact_name = name;
    ExtractDocument doc;
    doc.selection = sms_selection();
    ChannelExtract sms = iphone_sms_channel(name);
    Conversation direct = sms_conversation_with_jane();
    direct.participants[0].display_name = name;
    for (int i = 1; i <= 40; ++i) {
        std::string marker = "n" + std::to_string(i);
        out.direct_markers.push_back(marker);
        direct.messages.push_back(text_message(
            "sms_ios:" + marker, Service::imessage, kStart + i * kMinute, i % 2 == 0,
            marker + " a message long enough to take a few lines of its bubble, so that forty "
                     "of them fill more than one page of the conversation."));
    }
    Conversation group;
    group.id = "sms_ios:chat:2";
    group.channel = "sms_ios";
    group.kind = ConversationKind::group;
    group.title = name;
    group.participants.push_back({"p1", "+15550100123", name, true});
    group.participants.push_back({"p2", "+15550100999", std::string("Uncle Bob"), false});
    for (int i = 1; i <= 3; ++i) {
        std::string marker = "g" + std::to_string(i);
        out.group_markers.push_back(marker);
        Message m = text_message("sms_ios:" + marker, Service::imessage, kStart + i * kMinute,
                                 false, marker + " from the group");
        m.sender = i == 2 ? "p2" : "p1";
        if (i == 3) m.sender_name = name;
        group.messages.push_back(std::move(m));
    }
    sms.conversations.push_back(std::move(direct));
    sms.conversations.push_back(std::move(group));
    doc.channels.push_back(std::move(sms));
    write_fixture_stage(out, doc);
    return out;
}

StagedConversation make_staged_unconfirmed_export() {
    StagedConversation out;
    out.stage = std::make_unique<PrivateStage>();
    ExtractDocument doc;
    doc.selection = sms_selection();
    ChannelExtract sms = iphone_sms_channel(out.contact_name);
    Conversation direct = sms_conversation_with_jane();
    for (int i = 1; i <= 3; ++i) {
        std::string marker = "s" + std::to_string(i);
        out.direct_markers.push_back(marker);
        direct.messages.push_back(text_message("sms_ios:" + marker, Service::sms,
                                               kStart + i * kMinute, i == 2,
                                               marker + " by SMS, direction known"));
    }
    sms.conversations.push_back(std::move(direct));

    ChannelExtract wa;
    wa.channel = "whatsapp_android";
    SourceDescription export_source;
    export_source.channel = "whatsapp_android";
    export_source.kind = "whatsapp_android_export";
    export_source.description = "WhatsApp chat export WhatsApp Chat with Jane Doe.txt";
    export_source.self_name_unconfirmed = true;
    wa.sources.push_back(export_source);
    Conversation chat;
    chat.id = "whatsapp_android:chat:1";
    chat.channel = "whatsapp_android";
    chat.participants.push_back({"p1", "Jane Doe", std::string("Jane Doe"), true});
    chat.participants.push_back({"p2", "Sam", std::string("Sam"), false});
    for (int i = 1; i <= 7; ++i) {
        std::string marker = "u" + std::to_string(i);
        out.direct_markers.push_back(marker);
        Message m = text_message("whatsapp_android:" + marker, Service::whatsapp,
                                 kStart + (10 + i) * kMinute, false,
                                 marker + " from the export, sender's side unknown");
        m.direction = Direction::unconfirmed;
        m.sender = i % 2 ? "p1" : "p2";
        m.sender_name = i % 2 ? "Jane Doe" : "Sam";
        chat.messages.push_back(std::move(m));
    }
    wa.conversations.push_back(std::move(chat));
    doc.channels.push_back(std::move(sms));
    doc.channels.push_back(std::move(wa));
    write_fixture_stage(out, doc);
    return out;
}

void write_camera_jpeg(const fs::path& path, int width, int height, JpegForm form) {
    const int orientation = form.orientation;
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (form.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    if (orientation != 1) {
        // A big-endian TIFF header and one IFD entry: Orientation, SHORT.
        const unsigned char exif[] = {'E',  'x',
                                      'i',  'f',
                                      0,    0,
                                      'M',  'M',
                                      0,    42,
                                      0,    0,
                                      0,    8,
                                      0,    1,
                                      0x01, 0x12,
                                      0,    3,
                                      0,    0,
                                      0,    1,
                                      0,    static_cast<unsigned char>(orientation),
                                      0,    0,
                                      0,    0,
                                      0,    0};
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t noise = 12345;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = form.grain ? static_cast<int>(noise >> 27) - 16 : 0;
            unsigned char* p = &row[static_cast<std::size_t>(x) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(40 + 170 * x / width + grain, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(90 + 120 * y / height + grain, 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(200 - 150 * x / width + grain, 0, 255));
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

}  // namespace pv::engine::testing
