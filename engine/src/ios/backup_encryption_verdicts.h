// "inspect-ios-backups": one encryption verdict per backup folder, in order.
#pragma once

#include "core/engine_context.h"
#include "core/engine_error.h"

namespace pv::engine {

EngineResult<nlohmann::ordered_json> run_inspect_ios_backups(const nlohmann::json& request,
                                                             EngineContext& context);

}  // namespace pv::engine
