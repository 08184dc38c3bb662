// Random names: bytes from the kernel's generator in lower-case hex.
#pragma once

#include <cstddef>
#include <string>

namespace pv::engine {

// `bytes` random bytes as 2 * bytes lower-case hex digits.
std::string random_hex(std::size_t bytes);

}  // namespace pv::engine
