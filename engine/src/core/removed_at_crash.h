// The one file of the engine's own making that must not outlive a crash:
// the temporary PDF while it is written. The engine's fatal-signal handler
// (and its std::terminate handler) removes it before the process ends; what
// ends without a crash removes or keeps it itself and forgets it here.
#pragma once

#include <string_view>

namespace pv::engine {

// From now on a crash removes name in the directory dir_fd (which stays
// open meanwhile). A name of 255 bytes or more is not taken.
void remove_at_crash(int dir_fd, std::string_view name);
// A crash no longer removes anything: the file was kept or removed.
void forget_at_crash();
// Removes the file named, once. Safe in a signal handler.
void remove_crash_file();

}  // namespace pv::engine
