// Compiled into each program separately: the service environment is fixed
// when the program is built (PV_SERVICE_ENVIRONMENT_VALUE 0, 1 or 2).
#include "main/host.h"

#ifndef PV_SERVICE_ENVIRONMENT_VALUE
#define PV_SERVICE_ENVIRONMENT_VALUE 0
#endif

static_assert(PV_SERVICE_ENVIRONMENT_VALUE >= 0 && PV_SERVICE_ENVIRONMENT_VALUE <= 2,
              "the service environment is 0, 1 or 2");

namespace pv::app {

ServiceEnvironment build_service_environment() {
    return static_cast<ServiceEnvironment>(PV_SERVICE_ENVIRONMENT_VALUE);
}

}  // namespace pv::app
