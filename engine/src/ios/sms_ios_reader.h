// The "sms_ios" channel reader.
#pragma once

#include "pipeline/channel_reader.h"

namespace pv::engine::ios {

EngineResult<model::ChannelExtract> read_sms_ios(ChannelContext& context);

}  // namespace pv::engine::ios
