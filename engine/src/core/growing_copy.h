// A private copy made on a thread of its own, to be read while it grows: a
// reader asks for the bytes below an offset and waits until they are in the
// copy. The copy's result (its size, or why it failed) is taken once, at
// the end; a reader waiting for bytes a failed copy never wrote is told so.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/engine_error.h"
#include "core/regular_files.h"

namespace pv::engine {

class GrowingCopy {
  public:
    // Runs copy(progress) on a thread; copy calls progress as copy_fd does.
    // Null when no thread can be had (the caller copies as before).
    static std::unique_ptr<GrowingCopy> start(
        std::function<EngineResult<std::uint64_t>(const CopyProgress&)> copy);
    ~GrowingCopy();
    GrowingCopy(const GrowingCopy&) = delete;
    GrowingCopy& operator=(const GrowingCopy&) = delete;

    // Waits until the target exists and holds the bytes below `end`, or the
    // copy has ended; false when they are not there.
    bool wait_for(std::uint64_t end);
    // Waits for the copy's end: the bytes copied, or its error. Once.
    EngineResult<std::uint64_t> finish();

  private:
    GrowingCopy() = default;

    std::mutex mutex_;
    std::condition_variable grown_;
    bool started_ = false;
    bool ended_ = false;
    std::uint64_t copied_ = 0;
    std::optional<EngineResult<std::uint64_t>> result_;
    std::thread thread_;
};

}  // namespace pv::engine
