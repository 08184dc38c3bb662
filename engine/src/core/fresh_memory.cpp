#include "core/fresh_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pv::engine {
namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // as Linux 5.14 numbers it
#endif

// The advice for the units of `unit` bytes wholly inside [begin, end).
void advise(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t unit, int advice) {
    const std::uintptr_t first = (begin + unit - 1) / unit * unit;
    const std::uintptr_t last = end / unit * unit;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

// The large pages wholly inside [begin, end) may be large.
void allow_large_pages(std::uintptr_t begin, std::uintptr_t end) {
#ifdef MADV_HUGEPAGE
    advise(begin, end, kLargePage, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)end;
#endif
}

}  // namespace

void map_fresh_memory(void* data, std::size_t bytes) {
#ifdef __linux__
    if (data == nullptr || bytes < (std::size_t{1} << 20)) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    allow_large_pages(begin, begin + bytes);
    advise(begin, begin + bytes, page, kPopulateWrite);
#else
    (void)data;
    (void)bytes;
#endif
}

// glibc's heap grows by what a request lacks plus M_TOP_PAD (128 KiB by
// default), each step a range of its own that no advice given before
// reaches. With the pad raised, one step is taken now, by blocks small
// enough to come from the heap, and the advice given for it; the blocks go
// back at once and the heap keeps the step (it gives back only what is over
// the pad).
LargeHeapSteps::LargeHeapSteps(std::size_t bytes) {
#if defined(__GLIBC__) && defined(__linux__)
    constexpr std::size_t kBlock = 64 << 10;  // under the smallest mmap threshold
    constexpr std::size_t kMaxStep = std::size_t{1} << 30;
    if (bytes < kLargePage || bytes > kMaxStep) return;
    if (mallopt(M_TOP_PAD, static_cast<int>(bytes)) != 1) return;
    set_ = true;
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::vector<void*> blocks;
    blocks.reserve(64);
    // Until the heap steps (a step of `bytes`, or the top already free).
    for (std::size_t taken = 0; taken < bytes && blocks.size() < 4096; taken += kBlock) {
        void* block = std::malloc(kBlock);
        if (block == nullptr) break;
        blocks.push_back(block);
        if (reinterpret_cast<std::uintptr_t>(::sbrk(0)) != before) break;
    }
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (after > before) allow_large_pages(before, after);
    for (void* block : blocks) std::free(block);
#else
    (void)bytes;
#endif
}

LargeHeapSteps::~LargeHeapSteps() {
#if defined(__GLIBC__) && defined(__linux__)
    if (set_) mallopt(M_TOP_PAD, 128 << 10);  // glibc's own
#endif
}

}  // namespace pv::engine
