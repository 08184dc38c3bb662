// The engine's address space capped for the runs of one scope (children
// inherit it), so an unbounded expansion fails at once instead of taking the
// machine's memory. Under AddressSanitizer the engine maps terabytes of
// shadow memory before its first line runs, so no cap can hold there: the
// scope leaves the limit as it is, and the plain build holds the bound.
#pragma once

#include <sys/resource.h>

#include <algorithm>

namespace pv::engine::testing {

class AddressSpaceCap {
  public:
    explicit AddressSpaceCap(rlim_t bytes) {
        ::getrlimit(RLIMIT_AS, &saved_);
        if (kSanitized) return;
        rlimit cap = saved_;
        cap.rlim_cur = std::min(bytes, saved_.rlim_max);
        ::setrlimit(RLIMIT_AS, &cap);
    }
    ~AddressSpaceCap() { ::setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

  private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kSanitized = true;
#else
    static constexpr bool kSanitized = false;
#endif
    rlimit saved_{};
};

}  // namespace pv::engine::testing
