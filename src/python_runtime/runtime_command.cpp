#include "python_runtime/runtime_command.h"

#include <array>
#include <cstdlib>
#include <string>

namespace pv::python_runtime {

namespace {

using K = PythonRuntimeBridgeErrorKind;
using std::chrono::seconds;

constexpr std::array<RuntimeCommandInfo, 8> RUNTIME_COMMANDS{{
    {RuntimeCommand::Version, "version", seconds(15), K::RuntimeUnavailable, false},
    {RuntimeCommand::ExtractConsumer, "extract-consumer", seconds(900), K::RuntimeExtractFailed,
     true},
    {RuntimeCommand::RenderConsumerPdf, "render-consumer-pdf", seconds(300),
     K::RuntimePreviewFailed, false},
    {RuntimeCommand::DeliverConsumerExport, "deliver-consumer-export", seconds(900),
     K::RuntimeFinalizeFailed, false},
    {RuntimeCommand::CreateConsumerShareZip, "create-consumer-share-zip", seconds(900),
     K::RuntimeFinalizeFailed, false},
    {RuntimeCommand::InspectIosBackups, "inspect-ios-backups", seconds(15), K::RuntimeExtractFailed,
     false},
    {RuntimeCommand::Extract, "extract", seconds(900), K::RuntimeExtractFailed, false},
    {RuntimeCommand::InspectWhatsappAndroidExport, "inspect-whatsapp-android-export", seconds(300),
     K::RuntimeExtractFailed, false},
}};

}  // namespace

const RuntimeCommandInfo& runtime_command_info(RuntimeCommand command) {
    return RUNTIME_COMMANDS[static_cast<std::size_t>(command)];
}

std::string_view runtime_command_name(RuntimeCommand command) {
    return runtime_command_info(command).name;
}

std::optional<RuntimeCommand> runtime_command_from_name(std::string_view name) {
    for (const auto& info : RUNTIME_COMMANDS) {
        if (info.name == name) return info.command;
    }
    return std::nullopt;
}

std::chrono::milliseconds effective_time_limit(RuntimeCommand command) {
    std::chrono::milliseconds limit = runtime_command_info(command).time_limit;
#ifdef PV_TEST_HOOKS
    // Digits only: strtoull would also take leading white space and a minus
    // sign, which wraps round into a limit that has passed before any run.
    const char* scaled = std::getenv("PV_TEST_ENGINE_TIME_LIMIT_MS");
    if (scaled && *scaled >= '0' && *scaled <= '9') {
        char* end = nullptr;
        unsigned long long ms = std::strtoull(scaled, &end, 10);
        if (end != scaled && *end == '\0' && ms > 0) limit = std::chrono::milliseconds(ms);
    }
#endif
    return limit;
}

}  // namespace pv::python_runtime
