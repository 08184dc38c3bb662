// run_extraction: the engine's full extraction bundle written into an
// ordinary folder, "Palvatrenook_bundle" inside "palvatrenook_output" beside
// the backup (or inside the folder the caller names), deleted and made
// afresh on every run. It never rejects: every outcome is an
// ExtractionResponse.
#pragma once

#include <optional>
#include <string>

#include "common/command_outcome.h"
#include "consumer_commands/extraction_request.h"
#include "update_install_gate/update_install_gate.h"

namespace pv::consumer_commands {

// The folder the bundle folder is made in, as the rule derives it.
std::string bundle_base_folder(const ExtractionRequest& request);
// That folder joined with "Palvatrenook_bundle", as text.
std::string bundle_folder(const ExtractionRequest& request);

CommandOutcome run_extraction(const ExtractionRequest& request, const UpdateInstallGate& gate);

}  // namespace pv::consumer_commands
