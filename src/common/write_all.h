// Writing a whole buffer to a descriptor, for files and pipes.
#pragma once

#include <cstddef>
#include <string_view>

namespace pv {

// Writes all `size` bytes, again after a signal interrupts; false on an error
// or a write that makes no progress. Allocates nothing, so a signal handler
// may call it.
bool write_all(int fd, const char* data, std::size_t size) noexcept;

inline bool write_all(int fd, std::string_view bytes) noexcept {
    return write_all(fd, bytes.data(), bytes.size());
}

}  // namespace pv
