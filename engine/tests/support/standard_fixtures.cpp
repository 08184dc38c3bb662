#include "support/standard_fixtures.h"

#include "core/utc_time.h"

namespace pv::engine::testing {

namespace {

double wa_seconds(std::int64_t ms) {
    return static_cast<double>(ms - kAppleEpochOffsetSeconds * 1000) / 1000.0;
}

// Reactions arrived with iOS 10.
bool has_associations(IosVersion v) {
    return v != IosVersion::ios6 && v != IosVersion::ios9;
}

}  // namespace

StandardCounts standard_sms_counts(IosVersion version) {
    int in_range = 7 + (version == IosVersion::ios16 ? 2 : 0);
    return {in_range, in_range + 2, 2};
}

void build_standard_backup(IosBackupFixture& f, bool with_whatsapp) {
    const std::string day = kRangeStart;
    const std::string next = kRangeEnd;
    auto h_phone = f.add_handle("+14155550100", "iMessage");
    auto h_national = f.add_handle("(415) 555-0100", "SMS");
    auto h_other = f.add_handle("+14155550199", "iMessage");
    auto h_mail = f.add_handle("someone@example.com", "iMessage");
    auto c_imessage = f.add_chat(45, "+14155550100", {h_phone});
    auto c_sms = f.add_chat(45, "(415) 555-0100", {h_national});
    auto c_group = f.add_chat(43, "chat123456", {h_phone, h_other}, "Family");
    auto c_other = f.add_chat(45, "+14155550199", {h_other});
    auto c_other_group = f.add_chat(43, "chat999", {h_other, h_mail}, "Work");
    // Her e-mail address is hers only through her address-book card.
    auto h_her_mail = f.add_handle("alice@example.com", "iMessage");
    auto c_her_mail = f.add_chat(45, "alice@example.com", {h_her_mail});
    f.add_address_book_person("Alice", "Example", {"(415) 555-0100"}, {"Alice@Example.com"});
    f.add_address_book_person("Bob", "Other", {"+1 415 555 0199"}, {"someone@example.com"});

    FixtureMessage m;
    m = {};
    m.guid = "M1-FIRST";
    m.text = "first of the day";
    m.handle = h_phone;
    m.utc_ms = utc_ms(day, 0, 0, 0, 0);
    m.chats = {c_imessage};
    f.add_message(m);

    m = {};
    m.guid = "M2-ATTRIBUTED";
    m.attributed_text = "from the attributed body";
    m.from_me = true;
    m.utc_ms = utc_ms(day, 10);
    m.chats = {c_imessage};
    f.add_message(m);

    m = {};
    m.guid = "M3-LAST";
    m.text = "last of the range";
    m.handle = h_national;
    m.service = "SMS";
    m.utc_ms = utc_ms(next, 23, 59, 59, 999);
    m.chats = {c_sms};
    f.add_message(m);

    m = {};
    m.guid = "M4-BEFORE";
    m.text = "the day before";
    m.handle = h_national;
    m.service = "SMS";
    m.utc_ms = utc_ms(day) - 1000;
    m.chats = {c_sms};
    f.add_message(m);

    m = {};
    m.guid = "M5-AFTER";
    m.text = "the day after";
    m.handle = h_phone;
    m.utc_ms = utc_ms(next) + kMsPerDay;
    m.chats = {c_imessage};
    f.add_message(m);

    m = {};
    m.guid = "M6-GROUP";
    m.text = "hello family";
    m.handle = h_other;
    m.utc_ms = utc_ms(day, 12);
    m.chats = {c_group};
    f.add_message(m);

    m = {};
    m.guid = "M7-OTHER";
    m.text = "not the person";
    m.handle = h_other;
    m.utc_ms = utc_ms(day, 12);
    m.chats = {c_other};
    f.add_message(m);

    m = {};
    m.guid = "M8-OTHER-GROUP";
    m.text = "not the person's group";
    m.handle = h_mail;
    m.utc_ms = utc_ms(day, 12);
    m.chats = {c_other_group};
    f.add_message(m);

    m = {};
    m.guid = "M14-EMAIL";
    m.text = "from her e-mail";
    m.handle = h_her_mail;
    m.utc_ms = utc_ms(day, 11);
    m.chats = {c_her_mail};
    f.add_message(m);

    m = {};
    m.guid = "M9-PHOTO";
    m.text = "\xEF\xBF\xBC";
    m.handle = h_phone;
    m.utc_ms = utc_ms(day, 13);
    m.chats = {c_imessage};
    m.attachments = {{"~/Library/SMS/Attachments/ab/12/GUID-PHOTO/IMG_0001.HEIC", "IMG_0001.HEIC",
                      "image/heic", std::string("heic image bytes")}};
    f.add_message(m);

    m = {};
    m.guid = "M10-MISSING";
    m.text = "see attached";
    m.from_me = true;
    m.utc_ms = utc_ms(day, 14);
    m.chats = {c_imessage};
    m.attachments = {{"~/Library/SMS/Attachments/cd/34/GUID-VIDEO/clip.mov", "clip.mov",
                      "video/quicktime", std::nullopt}};
    f.add_message(m);

    if (has_associations(f.version())) {
        m = {};
        m.guid = "M11-REACTION";
        m.text =
            "Loved \xE2\x80\x9C"
            "first of the day\xE2\x80\x9D";
        m.from_me = true;
        m.utc_ms = utc_ms(day, 15);
        m.associated_type = 2000;
        m.associated_guid = "p:0/M1-FIRST";
        m.chats = {c_imessage};
        f.add_message(m);
    }
    if (f.version() == IosVersion::ios16) {
        m = {};
        m.guid = "M12-EDITED";
        m.text = "edited text";
        m.handle = h_phone;
        m.utc_ms = utc_ms(day, 16);
        m.edited_utc_ms = utc_ms(day, 16, 1);
        m.chats = {c_imessage};
        f.add_message(m);

        m = {};
        m.guid = "M13-UNSENT";
        m.handle = h_phone;
        m.utc_ms = utc_ms(day, 17);
        m.retracted_utc_ms = utc_ms(day, 17, 1);
        m.chats = {c_imessage};
        f.add_message(m);
    }

    if (!with_whatsapp) return;
    f.add_whatsapp_session(1, "14155550100@s.whatsapp.net", "Alice", 0);
    f.add_whatsapp_session(2, "555000111@lid", "Alice (new)", 0);
    f.add_whatsapp_session(3, "120363000000000001@g.us", "Family group", 1);
    f.add_whatsapp_session(4, "14155550199@s.whatsapp.net", "Bob", 0);
    f.add_whatsapp_session(5, "120363000000000002@g.us", "Bob's group", 1);
    f.add_whatsapp_member(1, 3, "14155550100@s.whatsapp.net", "Alice");
    f.add_whatsapp_member(2, 3, "14155550199@s.whatsapp.net", "Bob");
    f.add_whatsapp_member(3, 5, "14155550199@s.whatsapp.net", "Bob");
    f.add_lid("555000111", "14155550100");
    WhatsAppMessage w;
    w = {};
    w.session = 1;
    w.seconds_since_2001 = wa_seconds(utc_ms(day, 9));
    w.from_jid = "14155550100@s.whatsapp.net";
    w.text = "wa hello";
    f.add_whatsapp_message(w);
    w = {};
    w.session = 1;
    w.from_me = true;
    w.type = 1;
    w.seconds_since_2001 = wa_seconds(utc_ms(day, 9, 5));
    w.media_local_path = "Media/14155550100@s.whatsapp.net/a/b/photo.jpg";
    w.media_content = std::string("jpeg bytes");
    f.add_whatsapp_message(w);
    w = {};
    w.session = 2;
    w.seconds_since_2001 = wa_seconds(utc_ms(day, 10));
    w.from_jid = "555000111@lid";
    w.text = "lid hello";
    f.add_whatsapp_message(w);
    w = {};
    w.session = 3;
    w.group_member = 1;
    w.seconds_since_2001 = wa_seconds(utc_ms(day, 11));
    w.text = "group from alice";
    f.add_whatsapp_message(w);
    w = {};
    w.session = 3;
    w.group_member = 2;
    w.seconds_since_2001 = wa_seconds(utc_ms(day, 11, 30));
    w.text = "group from bob";
    f.add_whatsapp_message(w);
    w = {};
    w.session = 4;
    w.seconds_since_2001 = wa_seconds(utc_ms(day, 12));
    w.text = "bob alone";
    f.add_whatsapp_message(w);
    w = {};
    w.session = 5;
    w.group_member = 3;
    w.seconds_since_2001 = wa_seconds(utc_ms(day, 12));
    w.text = "bob's group";
    f.add_whatsapp_message(w);
}

}  // namespace pv::engine::testing
