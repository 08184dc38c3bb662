// The folder a delivery writes into, as the request names it. It is held by
// one descriptor, opened without following a link (trailing "/" and "."
// dropped first, so "link/." cannot reach the folder behind a link; a
// trailing ".." is refused), and it must be the folder that name leads to
// (the name resolved to its canonical path and opened again). Every write
// goes through the descriptor, so a folder swapped for a link meanwhile
// cannot send any of the export elsewhere; and since the reply names the
// export by the request's name, the delivery asks again, once its folder is
// in place, whether that name still leads here.
#pragma once

#include <filesystem>
#include <string>

#include "common/directory_fd.h"
#include "core/engine_error.h"

namespace pv::engine {

class DestinationFolder {
  public:
    // The folder, or "consumer_export_folder_invalid".
    static EngineResult<DestinationFolder> open(const std::string& output_parent);

    int fd() const { return fd_.get(); }
    const std::filesystem::path& canonical() const { return canonical_; }

    // Whether the request's name still leads to this folder, at the same
    // canonical path, and its entry `name` is the open directory entry_fd.
    bool still_holds(const std::string& name, int entry_fd) const;

  private:
    DestinationFolder(std::string opened_as, std::filesystem::path canonical,
                      directory_fd::DirectoryFd fd)
        : opened_as_(std::move(opened_as)), canonical_(std::move(canonical)), fd_(std::move(fd)) {}
    bool named_by_request() const;

    std::string opened_as_;  // the request's name without its trailing "/" and "."
    std::filesystem::path canonical_;
    directory_fd::DirectoryFd fd_;
};

}  // namespace pv::engine
