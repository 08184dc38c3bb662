// Stands in for the host program in the end-to-end installation test: run
// from a copy of a bundle, it installs the offered release over that bundle
// with the real install command and then, like the host after its exit
// pass, re-executes the program at the path it started from, which is now
// the new release's.
//
//   pv-update-install-probe <updater-settings.json> <expected-version>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "updates/update_commands.h"

namespace {

class ProbePlatform : public pv::app::HostPlatform {
  public:
    explicit ProbePlatform(nlohmann::json updater) : updater_(std::move(updater)) {}
    pv::desktop::ManagedState& managed_state() override { return state_; }
    pv::Result<std::string, std::string> resolve_resource(std::string_view) override {
        return pv::fail(std::string("none"));
    }
    std::optional<std::string> app_data_dir() override { return std::nullopt; }
    const nlohmann::json* facility_settings(std::string_view facility) const override {
        return facility == "updater" ? &updater_ : nullptr;
    }
    std::string app_version() const override { return "1.0.6"; }
    void restart_after_exit() override { restart_ = true; }
    bool restart_requested() const { return restart_; }

  private:
    nlohmann::json updater_;
    pv::desktop::ManagedState state_;
    bool restart_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pv-update-install-probe <settings.json> <version>\n";
        return 2;
    }
    // Saved at start, as the host saves it for its restart.
    char exe[PATH_MAX];
    if (realpath("/proc/self/exe", exe) == nullptr) return 2;
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    ProbePlatform platform(nlohmann::json::parse(text.str()));
    pv::UpdateInstallGate gate;
    const pv::CommandOutcome outcome =
        pv::updates::install_palvatrenook_update(platform, argv[2], gate);
    if (outcome.kind != pv::CommandOutcome::Kind::NoAnswer || !platform.restart_requested()) {
        std::cout << outcome.json << "\n";
        return 3;
    }
    std::fflush(nullptr);
    char restarted[] = "restarted";
    char* args[] = {exe, restarted, nullptr};
    execv(exe, args);
    std::perror("execv");
    return 4;
}
