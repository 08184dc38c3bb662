#include "core/test_stop.h"

#ifdef PV_ENGINE_TEST_HOOKS
#include <signal.h>

#include <cstdlib>
#endif

namespace pv::engine {

void test_stop_point([[maybe_unused]] std::string_view point) {
#ifdef PV_ENGINE_TEST_HOOKS
    const char* wanted = std::getenv("PV_ENGINE_TEST_STOP");
    if (wanted && point == wanted) ::raise(SIGSTOP);
#endif
}

}  // namespace pv::engine
