// The engine's private working folder: a 0700 directory of its own in the
// system temporary directory, holding database snapshots and files on their
// way into a stage. It is removed when the object goes away, on every path.
#pragma once

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "core/engine_error.h"

namespace pv::engine {

class WorkDir {
  public:
    static EngineResult<std::unique_ptr<WorkDir>> create();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A fresh name inside the folder (nothing is created).
    std::filesystem::path fresh_path(const std::string& stem);
    // Removes a file of the folder that is no longer needed (a database
    // copy read to the end) on a thread of its own, while the run goes on;
    // remove() waits for it.
    void discard(const std::filesystem::path& file);
    // Removes the folder now; false when something stayed behind.
    bool remove();

  private:
    explicit WorkDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
    unsigned long counter_ = 0;
    bool removed_ = false;
    std::vector<std::thread> discarding_;
};

}  // namespace pv::engine
