// A file descriptor with one owner, closed when the owner lets go of it.
// Every open file, directory, socket and pipe end of the host and the engine
// is held in one of these, so no path out of a function leaks one.
#pragma once

#include <unistd.h>

namespace pv {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Hands the descriptor to the caller, who closes it from now on.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes what is held and holds `fd` instead.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

    // Closes now and says whether that went well: closing a written file is
    // where a late write error is reported. True when nothing was held.
    bool close() noexcept {
        if (fd_ < 0) return true;
        const int rc = ::close(release());
        return rc == 0;
    }

  private:
    int fd_ = -1;
};

}  // namespace pv
