// What a render's engine child may leave in the temporary directory when it
// is stopped: its temporary PDF, a copy of the conversation. After a failed
// render the host removes the regular files of this user directly in the
// canonical temporary directory that carry the child's pid in the engine's
// name ("palvatrenook-consumer-pdf-<pid>-<32 hex>.pdf"), were not there when
// the render began and were last changed while the child lived. The pid ties
// a file to this child; the listing taken before and the child's lifetime
// keep a PDF that another process with the same pid made (pids come round
// again) and someone may still hold.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "common/directory_fd.h"
#include "python_runtime/engine_leftovers.h"

namespace pv::consumer_commands {

class TempPdfLeftovers : public python_runtime::EngineLeftovers {
  public:
    // Lists the temporary directory now; null when it cannot be opened (the
    // render then fails anyway).
    static std::shared_ptr<TempPdfLeftovers> before_render();
    // For a start-up sweep: nothing listed before, only the child's lifetime.
    static std::shared_ptr<TempPdfLeftovers> in_temp_dir(directory_fd::DirectoryFd dir);

  protected:
    void remove_of(pid_t pid, const python_runtime::TakeAway& take_away) const override;

  private:
    TempPdfLeftovers(directory_fd::DirectoryFd dir, std::set<std::string> before)
        : dir_(std::move(dir)), before_(std::move(before)) {}
    directory_fd::DirectoryFd dir_;
    std::set<std::string> before_;
};

}  // namespace pv::consumer_commands
