#pragma once

#include "app/subcommands.h"

namespace pv::engine {

EngineResult<nlohmann::ordered_json> run_version(const nlohmann::json& request,
                                                 EngineContext& context);

}  // namespace pv::engine
