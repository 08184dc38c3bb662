// The program's own handlers, called by the platform layer: the start-up
// step, the command dispatcher and the two shutdown passes.
#pragma once

#include <string>
#include <string_view>

#include "desktop/command_call.h"
#include "desktop/host_platform.h"
#include "main/service_environment.h"

namespace pv::app {

// The build's service environment (fixed when the program is built).
ServiceEnvironment build_service_environment();

// Registers every managed state in order, opening the host record and
// starting the sweep of dead processes' leftovers beside the registry. A
// fatal problem writes its message to standard error and ends the process
// with a failure status.
void setup_application(ServiceEnvironment environment, HostPlatform& platform);

// Takes every call whose name is in the command table and answers it exactly
// once; declines (returns false) every other name.
bool dispatch_command(desktop::CommandCall call, HostPlatform& platform);

// Window "main" destroyed: discards the registered private stages and the
// temporary PDFs this process rendered and still holds.
void on_main_window_destroyed(HostPlatform& platform);

// The application is about to exit: discards the registered private stages
// and held temporary PDFs again, stops running engine children, waits for the
// start-up sweep of dead processes' leftovers and closes the host record.
void on_application_exit(HostPlatform& platform);

}  // namespace pv::app
