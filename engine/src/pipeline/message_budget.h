// Counts what the readers keep, across every channel of one extraction,
// against the extraction's limits, so a selection too large for one PDF is
// refused while it is read rather than after it filled the memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/engine_error.h"

namespace pv::engine {

class MessageBudget {
  public:
    // One message kept with a text of `text_bytes`; an error once the
    // selection holds more than one PDF can show.
    EngineStatus take(std::size_t text_bytes);

  private:
    std::size_t messages_ = 0;
    std::uint64_t text_bytes_ = 0;
};

}  // namespace pv::engine
