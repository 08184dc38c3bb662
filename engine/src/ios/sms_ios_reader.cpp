#include "ios/sms_ios_reader.h"

namespace pv::engine::ios {

EngineResult<model::ChannelExtract> read_sms_ios(ChannelContext&) {
    return fail(
        internal_error("invalid_consumer_channels", "This engine build cannot read sms_ios yet."));
}

}  // namespace pv::engine::ios
