// The two update commands: the check asks the feed for a newer release; the
// install takes the gate's installation permit, checks again, installs the
// same version and restarts the application without replying.
#pragma once

#include <string>

#include "common/command_outcome.h"
#include "desktop/host_platform.h"
#include "update_install_gate/update_install_gate.h"

namespace pv::updates {

// Replies {"status": ..., "version": ...} or rejects with a plain-text code.
CommandOutcome check_palvatrenook_update(app::HostPlatform& platform);

// Rejects with a plain-text code, or restarts the application and answers
// nothing. Installs over the bundle of the running executable.
CommandOutcome install_palvatrenook_update(app::HostPlatform& platform,
                                           const std::string& expected_version,
                                           const UpdateInstallGate& gate);

// The same, installing over `bundle_dir` (tests use a copy of a bundle).
CommandOutcome install_palvatrenook_update_into(app::HostPlatform& platform,
                                                const std::string& expected_version,
                                                const UpdateInstallGate& gate,
                                                const std::string& bundle_dir);

}  // namespace pv::updates
