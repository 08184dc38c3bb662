// The engine's answer to "version" and the checks the handshake applies.
#pragma once

#include <string>

#include "common/result.h"
#include "common/strict_json.h"

namespace pv::python_runtime {

struct MacRuntimeVersion {
    std::string engine_name;
    std::string engine_version;
    std::string python_runtime_version;
    std::string platform;
    std::string architecture;
};

inline constexpr const char* ENGINE_NAME = "palvatrenook-extract-engine";

Result<MacRuntimeVersion, std::string> read_mac_runtime_version(const strict_json::Value& value);

// Engine name, this build's platform and architecture, then the two version
// texts (not blank, at most 128 bytes, no control byte).
bool accept_mac_runtime_version(const MacRuntimeVersion& version);

}  // namespace pv::python_runtime
