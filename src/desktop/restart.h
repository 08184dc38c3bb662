// Restarting the application in place. The executable path is saved at
// start-up (a later update may replace the file the path names, which is the
// point), and the restart replaces this process with execv once every exit
// handler has run: a spawned child would meet the still-running instance and
// hand itself over instead of starting.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace pv::desktop {

// Remembers the canonical executable path and the arguments for a restart.
Status<std::string> save_restart_target(int argc, char** argv);

// Replaces the process with the saved executable; returns only on failure.
std::string exec_restart_target();

}  // namespace pv::desktop
