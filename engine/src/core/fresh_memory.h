// Memory about to be written, mapped in large pages and at once.
//
// Touching a page of fresh memory the first time costs a fault; in a
// virtual machine a fault costs as much as writing the page many times over
// (45 MB of new text took 150 ms to touch first, 20 ms in 2 MiB pages
// mapped at once). A reader of a large export writes hundreds of megabytes
// it has just asked for: these ask the system to map them in large pages
// where it gives them. What the system does not know or refuses leaves the
// memory as it was; nothing else changes.
#pragma once

#include <cstddef>

namespace pv::engine {

// A large buffer just reserved (a file's text, a vector of one entry per
// line), about to be written from end to end: its whole pages are mapped
// now, in large pages where they fit. A buffer under 1 MiB is left alone.
void map_fresh_memory(void* data, std::size_t bytes);

// While it lives, the heap (where the many small blocks come from: a
// string per message) grows in steps of at least `bytes`, and the step it
// takes now is in large pages, mapped as touched. Gone, the heap grows as
// before.
class LargeHeapSteps {
  public:
    explicit LargeHeapSteps(std::size_t bytes);
    ~LargeHeapSteps();
    LargeHeapSteps(const LargeHeapSteps&) = delete;
    LargeHeapSteps& operator=(const LargeHeapSteps&) = delete;

  private:
    bool set_ = false;
};

}  // namespace pv::engine
