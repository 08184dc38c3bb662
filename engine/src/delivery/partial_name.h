// The hidden names a delivery writes under beside the final place:
// "." + final name + ".palvatrenook-" + this engine's pid + "-" + 32 random
// hex digits + suffix (".partial" for the folder, ".zip.partial" for a ZIP).
// An engine killed half way cannot take them away; the pid lets the host
// that ran it find exactly its child's, and the random part keeps two runs
// for the same name apart.
#pragma once

#include <string>

namespace pv::engine {

std::string partial_name(const std::string& final_name, const std::string& suffix);

}  // namespace pv::engine
