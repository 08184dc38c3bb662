// The start-up step: creates every piece of shared state the commands use and
// registers it, in a fixed order, before the first command can arrive.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/paths.h"
#include "consumer_commands/dead_host_sweep.h"
#include "consumer_workspace/consumer_workspace_registry.h"
#include "consumer_workspace/host_record.h"
#include "main/host.h"
#include "packaged_runtime/packaged_runtime.h"
#include "update_install_gate/update_install_gate.h"
#include "update_install_gate/update_workflow_leases.h"
#include "updates/product_success_app_state.h"
#include "updates/security_policy_observe.h"

namespace pv::app {
namespace {

[[noreturn]] void fatal_stop(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // The event loop and the worker pool may be running: leave at once
    // rather than run destructors under them.
    ::_exit(1);
}

std::string join(const std::string& left, const std::string& right) {
    if (!left.empty() && left.back() == '/') return left + right;
    return left + "/" + right;
}

std::string environment_app_data_dir(ServiceEnvironment environment, const std::string& app_data) {
    switch (environment) {
        case ServiceEnvironment::Production:
            return app_data;
        case ServiceEnvironment::Staging:
            return join(app_data, "staging-demo");
        case ServiceEnvironment::StagingExperimental:
            return join(app_data, "staging-experimental");
    }
    return app_data;
}

// This process's record of what it owns in the temporary directory, then a
// sweep of what processes of the program that died left there. Without a
// record the program still runs; only a crash could then leave private
// copies behind, and the line says so.
void open_host_record() {
    auto temp = paths::canonical_system_temp_dir();
    if (!temp) return;  // no stage can be made either; each command says so
    auto record = host_record::HostRecord::create(*temp);
    if (record) {
        host_record::install(std::move(record).value());
    } else {
        const std::string line = "Palvatrenook private-copy record unavailable: " + record.error() +
                                 " (a crash may leave private copies)\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    consumer_commands::start_dead_host_sweep(*temp);
}

}  // namespace

void setup_application(ServiceEnvironment environment, HostPlatform& platform) {
    desktop::ManagedState& states = platform.managed_state();

    auto gate = std::make_shared<UpdateInstallGate>();
    states.manage(gate);
    states.manage(std::make_shared<UpdateWorkflowLeases>(*gate));
    states.manage(std::make_shared<ConsumerWorkspaceRegistry>());
    open_host_record();

    auto runtime_dir = platform.resolve_resource(kPackagedRuntimeName);
    if (!runtime_dir)
        fatal_stop("packaged Vandrel runtime path unavailable: " + runtime_dir.error());
    auto executable = PackagedRuntimeAppState::from_runtime_dir(runtime_dir.value());
    if (!executable) fatal_stop(executable.error());
    if (auto registered = register_runtime_executable(executable.value()); !registered) {
        fatal_stop(registered.error());
    }
    states.manage(
        std::make_shared<PackagedRuntimeAppState>(PackagedRuntimeAppState{executable.value()}));

    auto app_data = platform.app_data_dir();
    if (!app_data) fatal_stop("the application data directory is unavailable");
    const std::string environment_dir = environment_app_data_dir(environment, *app_data);
    if (environment == ServiceEnvironment::Production) {
        const std::string line = updates::startup_policy_observation_line(
            platform.facility_settings("updater"), environment_dir, platform.app_version());
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    states.manage(updates::make_product_success_app_state(
        environment == ServiceEnvironment::Production, environment_dir));

    states.manage(std::make_shared<ServiceEnvironment>(environment));
}

}  // namespace pv::app
