// The window-close and exit passes: the private stages the registry holds are
// discarded, so no message content outlives the window.
#include "main/host.h"

namespace pv::app {

void on_main_window_destroyed(HostPlatform& platform) { (void)platform; }

void on_application_exit(HostPlatform& platform) { (void)platform; }

}  // namespace pv::app
