#include "desktop/application_context.h"

namespace pv::desktop {

std::string Version::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace pv::desktop
