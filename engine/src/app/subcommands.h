// The engine's sub-commands as one table: the name the host passes as the only
// argument, and the handler that answers it. A handler returns the result
// record or an EngineError; the process shell writes the reply.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/engine_context.h"
#include "core/engine_error.h"

namespace pv::engine {

using SubcommandHandler = EngineResult<nlohmann::ordered_json> (*)(const nlohmann::json& request,
                                                                   EngineContext& context);

struct Subcommand {
    std::string_view name;
    // Whether the sub-command reads a JSON request from standard input.
    bool reads_request;
    SubcommandHandler handler;
};

const Subcommand* find_subcommand(std::string_view name);

}  // namespace pv::engine
