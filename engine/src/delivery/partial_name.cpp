#include "delivery/partial_name.h"

#include <unistd.h>

#include "core/random_hex.h"

namespace pv::engine {

std::string partial_name(const std::string& final_name, const std::string& suffix) {
    return "." + final_name + ".palvatrenook-" + std::to_string(::getpid()) + "-" + random_hex(16) +
           suffix;
}

}  // namespace pv::engine
