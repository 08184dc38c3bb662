// "extract-consumer" (into the host's private stage) and "extract" (into a
// bundle folder): one pipeline of request -> selection -> channel readers ->
// normalised model -> stage writer.
#pragma once

#include "core/engine_context.h"
#include "core/engine_error.h"

namespace pv::engine {

EngineResult<nlohmann::ordered_json> run_extract_consumer(const nlohmann::json& request,
                                                          EngineContext& context);

EngineResult<nlohmann::ordered_json> run_extract(const nlohmann::json& request,
                                                 EngineContext& context);

}  // namespace pv::engine
