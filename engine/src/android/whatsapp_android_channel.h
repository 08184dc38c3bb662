// The "whatsapp_android" channel: every export the user added becomes one
// conversation, read in the export's time zone.
//
// Each export is one chat the user picked for this person, so all of its
// messages within the selected days are taken; the person is not looked up
// by number. With the user's own sender name for an export, messages under
// that name are sent and all others received; without one every message
// keeps the direction "unconfirmed" and the source description says so.
// Media named by attachment lines are copied out of the ZIP into the working
// folder; attachments the export does not hold are kept as missing.
// Without "whatsapp_android_export_tz" the times are read as UTC, and the
// source description names that zone.
#pragma once

#include "pipeline/channel_reader.h"

namespace pv::engine::android {

EngineResult<model::ChannelExtract> read_whatsapp_android_channel(ChannelContext& context);

}  // namespace pv::engine::android
