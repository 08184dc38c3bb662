// The temporary PDF: created directly in the canonical temporary directory
// (which other users may share) under a fresh random name the host's rule
// accepts, "palvatrenook-consumer-pdf-<pid>-<32 hex>.pdf", exclusively, never
// through a link, readable by the owner only. The pid lets the host that ran
// this engine take away the file of a render it had to stop; a crash of the
// engine removes it (core/removed_at_crash.h).
#pragma once

#include <filesystem>

#include "common/unique_fd.h"
#include "core/engine_error.h"

namespace pv::engine {

class TempPdfFile {
  public:
    static EngineResult<TempPdfFile> create();
    TempPdfFile(TempPdfFile&& other) noexcept = default;
    TempPdfFile& operator=(TempPdfFile&&) = delete;
    ~TempPdfFile();  // removes the file unless kept

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    // Flushes and closes the file and keeps it; false when that failed.
    bool keep();

  private:
    TempPdfFile(int dir_fd, int fd, std::filesystem::path path, std::string name)
        : dir_fd_(dir_fd), fd_(fd), path_(std::move(path)), name_(std::move(name)) {}
    UniqueFd dir_fd_;
    UniqueFd fd_;
    std::filesystem::path path_;
    std::string name_;
    bool kept_ = false;
};

}  // namespace pv::engine
