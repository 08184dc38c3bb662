// A file read as a stream, hashed as it is read and cut off past a bound, so
// a large file can be parsed and checked against its recorded digest without
// being held in memory.
#pragma once

#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "core/sha256.h"

namespace pv::engine {

class HashedFileStream : public std::streambuf {
  public:
    // Takes ownership of `fd`, a regular file open for reading.
    HashedFileStream(int fd, std::uint64_t max_bytes);
    HashedFileStream(const HashedFileStream&) = delete;
    HashedFileStream& operator=(const HashedFileStream&) = delete;

    // The file held more than max_bytes; the stream ended at the bound.
    bool over_bound() const { return over_bound_; }
    bool read_failed() const { return read_failed_; }
    // Reads what the parser left (up to the bound), so the digest covers the
    // whole file, and gives it in lower-case hexadecimal.
    std::string finish_hex();

  protected:
    int_type underflow() override;

  private:
    UniqueFd fd_;
    std::uint64_t max_bytes_;
    std::uint64_t read_ = 0;
    bool over_bound_ = false;
    bool read_failed_ = false;
    std::vector<char> buffer_;
    Sha256 hash_;
};

}  // namespace pv::engine
