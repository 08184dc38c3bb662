// The application handle for tests of command bodies: configured facility
// settings, the version, and a recorded restart request.
#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/host_platform.h"

namespace pv::test {

class FakeHostPlatform : public app::HostPlatform {
  public:
    std::optional<nlohmann::json> updater;  // none: the configuration has no entry
    std::string version = "1.0.6";
    std::optional<std::string> data_dir;
    std::atomic<int> restarts{0};

    desktop::ManagedState& managed_state() override { return state_; }
    Result<std::string, std::string> resolve_resource(std::string_view) override {
        return fail(std::string("no resources in tests"));
    }
    std::optional<std::string> app_data_dir() override { return data_dir; }
    const nlohmann::json* facility_settings(std::string_view facility) const override {
        if (facility != "updater" || !updater) return nullptr;
        return &*updater;
    }
    std::string app_version() const override { return version; }
    void restart_after_exit() override { ++restarts; }

  private:
    desktop::ManagedState state_;
};

}  // namespace pv::test
