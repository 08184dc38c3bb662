// The sender names of one WhatsApp export from an Android phone, so the user
// can say which is their own. Every failure is one fixed sentence.
#pragma once

#include <string>

#include "common/command_outcome.h"
#include "update_install_gate/update_install_gate.h"

namespace pv::consumer_commands {

CommandOutcome inspect_whatsapp_android_export(const std::string& path,
                                               const UpdateInstallGate& gate);

}  // namespace pv::consumer_commands
