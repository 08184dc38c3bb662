// What a sub-command handler gets besides its request: the private working
// folder, made on first use and removed by the process shell after the
// handler has returned, whatever the outcome.
#pragma once

#include <memory>

#include "core/work_dir.h"

namespace pv::engine {

class EngineContext {
  public:
    EngineResult<WorkDir*> work_dir();
    // Removes the working folder; false when something stayed behind.
    bool finish();

  private:
    std::unique_ptr<WorkDir> work_dir_;
};

}  // namespace pv::engine
