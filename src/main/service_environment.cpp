#include "main/service_environment.h"

namespace pv::app {

std::string_view service_environment_name(ServiceEnvironment environment) {
    switch (environment) {
        case ServiceEnvironment::Production:
            return "production";
        case ServiceEnvironment::Staging:
            return "staging";
        case ServiceEnvironment::StagingExperimental:
            return "staging-experimental";
    }
    return "production";
}

}  // namespace pv::app
