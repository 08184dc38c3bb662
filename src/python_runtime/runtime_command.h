// The engine sub-commands the host runs, each with the name the engine gets
// as its only argument and a fixed time limit. Written once as a table.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "python_runtime/bridge_error_kind.h"

namespace pv::python_runtime {

enum class RuntimeCommand : std::uint8_t {
    Version,
    ExtractConsumer,
    RenderConsumerPdf,
    DeliverConsumerExport,
    CreateConsumerShareZip,
    InspectIosBackups,
    Extract,
    InspectWhatsappAndroidExport,
};

struct RuntimeCommandInfo {
    RuntimeCommand command;
    std::string_view name;
    std::chrono::seconds time_limit;
    // The kind of a failure the engine reports itself for this sub-command.
    PythonRuntimeBridgeErrorKind reported_failure_kind;
    // Whether the engine's error record may carry "consumer_diagnostics".
    bool diagnostics_in_error;
};

const RuntimeCommandInfo& runtime_command_info(RuntimeCommand command);
std::string_view runtime_command_name(RuntimeCommand command);
std::optional<RuntimeCommand> runtime_command_from_name(std::string_view name);

// The limit the runner enforces. Production always uses the table. A build
// with PV_TEST_HOOKS also honours PV_TEST_ENGINE_TIME_LIMIT_MS (one limit in
// milliseconds for every sub-command) so that tests can reach a time-out in
// seconds; the release build is made with PV_TEST_HOOKS off and ignores it.
std::chrono::milliseconds effective_time_limit(RuntimeCommand command);

}  // namespace pv::python_runtime
