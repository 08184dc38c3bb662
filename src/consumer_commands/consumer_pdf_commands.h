// Rendering a private stage into a temporary consumer PDF, and deleting one.
#pragma once

#include <optional>
#include <string>

#include "common/command_outcome.h"
#include "update_install_gate/update_install_gate.h"

namespace pv::consumer_commands {

// orderMode absent means "by_date"; only "by_date" and "by_app" are known.
CommandOutcome generate_consumer_pdf(const std::string& bundle_dir,
                                     const std::optional<std::string>& order_mode,
                                     const UpdateInstallGate& gate);

CommandOutcome discard_consumer_pdf(const std::string& pdf_path, const UpdateInstallGate& gate);

}  // namespace pv::consumer_commands
