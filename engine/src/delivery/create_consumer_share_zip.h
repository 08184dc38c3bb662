// The "create-consumer-share-zip" sub-command: the delivered export folder
// is checked against the stage's receipts (an edited, replaced, added or
// missing file refuses with its own code), packed into a hidden file beside
// it, read back, and linked into place as "<folder>.zip" without replacing
// anything.
#pragma once

#include <nlohmann/json.hpp>

#include "core/engine_context.h"
#include "core/engine_error.h"

namespace pv::engine {

EngineResult<nlohmann::ordered_json> run_create_consumer_share_zip(const nlohmann::json& request,
                                                                   EngineContext& context);

}  // namespace pv::engine
