// A picture file opened for decoding, and what kind of picture its first
// bytes say it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/thumbnail.h"

namespace pv::render::pictures {

using Bytes = std::vector<unsigned char>;

// Reading a file costs time in proportion to its size; no picture the PDF
// shows small needs more.
constexpr std::uint64_t kMaxFileBytes = 256ull * 1024 * 1024;

// A picture opened without following a link. The decoders read it as a
// stream, never whole: what a picture costs is what its decoding needs.
class PictureFile {
  public:
    static std::optional<PictureFile> open(const std::string& path);
    PictureFile(PictureFile&& other) noexcept
        : stream_(std::exchange(other.stream_, nullptr)), size_(other.size_) {}
    PictureFile& operator=(PictureFile&&) = delete;
    ~PictureFile() {
        if (stream_) std::fclose(stream_);
    }

    FILE* stream() const { return stream_; }
    int fd() const { return ::fileno(stream_); }
    std::uint64_t size() const { return size_; }
    // The first bytes of the file, up to n (read beside the stream).
    Bytes head(std::size_t n) const;

  private:
    PictureFile(FILE* stream, std::uint64_t size) : stream_(stream), size_(size) {}
    FILE* stream_;
    std::uint64_t size_;
};

// The kind of picture whose first bytes these are.
ImageKind kind_of(const Bytes& b);

}  // namespace pv::render::pictures
