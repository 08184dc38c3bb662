// The closed table of the program's own commands: for each name, whether it
// runs at once on the calling thread or as a task, which arguments it reads
// under which camelCase keys, which managed states it needs, and its body.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_outcome.h"
#include "consumer_commands/extraction_request.h"
#include "desktop/host_platform.h"
#include "desktop/managed_state.h"

namespace pv::app {

enum class CallStyle { Sync, Async };

enum class ArgType {
    Text,               // a string; required
    OptionalText,       // a string, null, or the key left out
    Boolean,            // true or false; required
    ExtractionRequest,  // the interface's extraction selection; required
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

struct StateSpec {
    std::string_view param;  // the state's parameter name, used in error texts
    std::function<std::shared_ptr<void>(const desktop::ManagedState&)> lookup;
};

template <typename T>
StateSpec state(std::string_view param) {
    return StateSpec{param, [](const desktop::ManagedState& states) -> std::shared_ptr<void> {
                         return states.try_get<T>();
                     }};
}

struct ArgValue {
    std::string text;                              // Text
    std::optional<std::string> option;             // OptionalText
    bool boolean = false;                          // Boolean
    std::optional<pv::ExtractionRequest> request;  // ExtractionRequest
};

struct CallInput {
    std::vector<ArgValue> args;
    std::vector<std::shared_ptr<void>> states;
    HostPlatform& platform;

    template <typename T>
    T& state_at(std::size_t index) const {
        return *std::static_pointer_cast<T>(states.at(index));
    }
};

using CommandBody = std::function<CommandOutcome(CallInput&)>;

struct CommandRow {
    std::string_view name;
    CallStyle style;
    std::vector<ArgSpec> args;
    std::vector<StateSpec> states;
    CommandBody body;
};

// The twenty rows, in table order.
std::span<const CommandRow> command_table();

}  // namespace pv::app
