// Runs one body over many indices on a few threads, for file work (the
// stage's attachment copies, the delivery's copies and removals): each one
// waits on the file system rather than the processor, so many small files go
// several times faster when a few of them are in flight at once.
#pragma once

#include <cstddef>
#include <functional>

namespace pv::engine {

inline constexpr unsigned kFileWorkers = 8;

// Calls body(i) once for every i below count, indices taken in increasing
// order by up to kFileWorkers threads; returns when every call has ended.
// Once a call has returned false, indices not yet taken are skipped (those
// below it have all been taken). An exception in a call is rethrown here
// after every thread has ended.
void for_each_on_file_workers(std::size_t count, const std::function<bool(std::size_t)>& body);

}  // namespace pv::engine
