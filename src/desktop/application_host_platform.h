// The program's view of the platform (pv::app::HostPlatform) over the desktop
// application, whichever backend runs it.
#pragma once

#include "desktop/application.h"
#include "desktop/host_platform.h"

namespace pv::desktop {

class ApplicationHostPlatform final : public app::HostPlatform {
  public:
    explicit ApplicationHostPlatform(Application& application) : application_(application) {}

    ManagedState& managed_state() override { return application_.managed_state(); }
    Result<std::string, std::string> resolve_resource(std::string_view name) override {
        return application_.resolve_resource(name);
    }
    std::optional<std::string> app_data_dir() override { return application_.app_data_dir(); }
    const nlohmann::json* facility_settings(std::string_view facility) const override {
        const nlohmann::json& settings = application_.context().config.facility_settings;
        if (!settings.is_object()) return nullptr;
        auto found = settings.find(std::string(facility));
        return found == settings.end() ? nullptr : &*found;
    }
    std::string app_version() const override {
        return application_.context().config.version.text();
    }
    void restart_after_exit() override { application_.restart_after_exit(); }

  private:
    Application& application_;
};

}  // namespace pv::desktop
