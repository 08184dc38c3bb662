// The "sms_android" channel: the SMS and MMS of one SMS Backup & Restore file
// exchanged with the chosen person.
//
// A record belongs to the person when one of its addresses matches the
// contact (libphonenumber, under the contact's region). Records whose only
// members are the person form the one-to-one conversation; each group MMS
// with the person and others forms a conversation of its own, one per set of
// members. Received records name their sender (the MMS <addr> of type 137).
// The owner's own number, known from the sender of their sent MMS, is left
// out of a group's participants.
//
// Only delivered traffic counts as messages: SMS type 1 (received) and 2
// (sent), MMS msg_box 1 (inbox) and 2 (sent). Drafts (3), the outbox (4),
// failed (5) and queued (6) records never reached the other person; they
// are left out and the source description gives their number, as it does
// for records without a usable date and for media whose base64 was damaged
// or whose data the file does not hold (both kept as missing attachments).
#pragma once

#include "pipeline/channel_reader.h"

namespace pv::engine::android {

EngineResult<model::ChannelExtract> read_sms_android_channel(ChannelContext& context);

}  // namespace pv::engine::android
