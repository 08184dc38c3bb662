#include "ios/whatsapp_ios_reader.h"

namespace pv::engine::ios {

EngineResult<model::ChannelExtract> read_whatsapp_ios(ChannelContext&) {
    return fail(internal_error("invalid_consumer_channels",
                               "This engine build cannot read whatsapp_ios yet."));
}

}  // namespace pv::engine::ios
