// Copying a temporary consumer PDF to the file the user chose, without ever
// leaving a half-written file there: the bytes go into a hidden 0600 file in
// the destination's folder, are flushed to disk, and only then the hidden
// file becomes the destination, by rename (replacing) or hard link (never
// replacing). All of it happens relative to the opened destination folder,
// so the place cannot be redirected between the checks and the write.
#pragma once

#include <functional>
#include <string>

#include "common/command_outcome.h"
#include "common/result.h"
#include "update_install_gate/update_install_gate.h"

namespace pv::consumer_commands {

// Checks, hidden copy and promotion: the destination as given, or a code.
Result<std::string, std::string> finalize_evidence_pdf(const std::string& temp_pdf,
                                                       const std::string& destination,
                                                       bool replace_existing);

// finalize_evidence_pdf, then the temporary PDF removed.
Result<std::string, std::string> finalize_consumer_pdf_file(const std::string& temp_pdf,
                                                            const std::string& destination,
                                                            bool replace_existing);

// The body of the finalize_consumer_pdf command.
CommandOutcome finalize_consumer_pdf(const std::string& pdf_path,
                                     const std::string& destination_path, bool replace_existing,
                                     const UpdateInstallGate& gate);

// The name of the hidden promotion file for a destination file name:
// "." + stem + ".palvatrenook-" + 32 hex digits of a random UUID + ".tmp".
std::string hidden_promotion_name(const std::string& destination_name);

// Test seam: runs once the hidden copy is on disk, just before promotion, so a
// test can create something at the destination in between. Test builds only.
void set_before_promotion_hook_for_test(std::function<void()> hook);

}  // namespace pv::consumer_commands
