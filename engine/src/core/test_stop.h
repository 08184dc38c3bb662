// Named points where a test can hold the engine still to change the world
// under it. In a test build, when PV_ENGINE_TEST_STOP names the point, the
// engine stops itself there (SIGSTOP) and goes on when the test sends
// SIGCONT. A release build has no such points: the call does nothing.
#pragma once

#include <string_view>

namespace pv::engine {

void test_stop_point(std::string_view point);

}  // namespace pv::engine
