// The build's service environment, held as managed state.
#pragma once

#include <cstdint>
#include <string_view>

namespace pv::app {

enum class ServiceEnvironment : std::uint8_t {
    Production = 0,
    Staging = 1,
    StagingExperimental = 2,
};

// "production", "staging" or "staging-experimental".
std::string_view service_environment_name(ServiceEnvironment environment);

}  // namespace pv::app
