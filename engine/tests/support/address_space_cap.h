// The engine's address space capped for the runs of one scope (children
// inherit it), so an unbounded expansion fails at once instead of taking the
// machine's memory.
#pragma once

#include <sys/resource.h>

#include <algorithm>

namespace pv::engine::testing {

class AddressSpaceCap {
  public:
    explicit AddressSpaceCap(rlim_t bytes) {
        ::getrlimit(RLIMIT_AS, &saved_);
        rlimit cap = saved_;
        cap.rlim_cur = std::min(bytes, saved_.rlim_max);
        ::setrlimit(RLIMIT_AS, &cap);
    }
    ~AddressSpaceCap() { ::setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

  private:
    rlimit saved_{};
};

}  // namespace pv::engine::testing
