// What the program's own start-up step, dispatcher and shutdown passes need of
// the desktop framework. The GTK backend (src/desktop/gtk) implements it for
// the real window; the command driver implements it without a window.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "desktop/managed_state.h"

namespace pv::app {

class HostPlatform {
  public:
    virtual ~HostPlatform() = default;

    virtual desktop::ManagedState& managed_state() = 0;

    // The resource path `name` inside the application bundle's resource
    // directory, or the path facility's error text.
    virtual Result<std::string, std::string> resolve_resource(std::string_view name) = 0;

    // The framework's per-user app-data directory of the application (the
    // platform's data directory joined with the identifier), or none.
    virtual std::optional<std::string> app_data_dir() = 0;

    // The configuration's facility settings object `facility` ("updater"),
    // or null when the configuration has none.
    virtual const nlohmann::json* facility_settings(std::string_view facility) const = 0;

    // The application's version in dotted form ("1.0.6").
    virtual std::string app_version() const = 0;

    // Asks the framework to restart the application once it exits (after the
    // exit pass), and to exit now.
    virtual void restart_after_exit() = 0;
};

}  // namespace pv::app
