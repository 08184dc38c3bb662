// Hands memory freed in bulk back to the system.
#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pv::engine {

// glibc keeps freed blocks inside its heap (resident) unless asked; other
// allocators hand such pages back by themselves.
inline void give_back_freed_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace pv::engine
