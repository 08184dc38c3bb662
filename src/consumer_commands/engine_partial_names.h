// The names the engine gives the files a run may leave behind, each with the
// engine process's pid in it (engine/README.md): the host removes only names
// its own child could have made, so nothing of the user's, of another
// program's or of another of its own runs can match.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace pv::consumer_commands {

// "palvatrenook-consumer-pdf-<pid>-<32 lower-case hex>.pdf".
bool is_child_temp_pdf_name(std::string_view name, pid_t pid);

// "." + final_name + ".palvatrenook-<pid>-<32 lower-case hex>" + suffix.
bool is_child_partial_name(std::string_view name, const std::string& final_name, pid_t pid,
                           std::string_view suffix);

// What every such partial name, of any run, begins with.
std::string partial_name_prefix(const std::string& final_name);

}  // namespace pv::consumer_commands
