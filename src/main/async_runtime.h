// The asynchronous runtime: a pool of worker threads for the asynchronous
// commands. Engine runs keep their worker busy for up to 15 minutes, so the
// pool is large enough that long runs cannot starve short calls.
#pragma once

#include <functional>

namespace pv::app {

void spawn_task(std::function<void()> task);

}  // namespace pv::app
