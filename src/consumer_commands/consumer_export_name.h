// The export-name grammar: which file names a delivered conversation PDF may
// have. Every PDF name that suggest_output_names produces passes it.
#pragma once

#include <string_view>

namespace pv::consumer_commands {

// "Palvatrenook_" or "Conversation_", an owner of 1 to 100 ASCII letters,
// digits or "_", "_", "unknown" or four digits, "_", an 8-character id of
// ASCII letters or digits, ".pdf"; at most 220 bytes in all.
bool valid_consumer_export_name(std::string_view name);

}  // namespace pv::consumer_commands
