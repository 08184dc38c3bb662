#include "core/hashed_file_stream.h"

#include <unistd.h>

#include <cerrno>

namespace pv::engine {

namespace {
constexpr std::size_t kChunk = 1 << 20;
}

HashedFileStream::HashedFileStream(int fd, std::uint64_t max_bytes)
    : fd_(fd), max_bytes_(max_bytes), buffer_(kChunk) {}

HashedFileStream::int_type HashedFileStream::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!fd_ || over_bound_ || read_failed_) return traits_type::eof();
    for (;;) {
        ssize_t n = ::read(fd_.get(), buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read_failed_ = true;
            return traits_type::eof();
        }
        if (n == 0) return traits_type::eof();
        auto got = static_cast<std::uint64_t>(n);
        if (read_ + got > max_bytes_) {
            over_bound_ = true;
            return traits_type::eof();
        }
        read_ += got;
        hash_.update(buffer_.data(), static_cast<std::size_t>(n));
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }
}

std::string HashedFileStream::finish_hex() {
    setg(nullptr, nullptr, nullptr);
    while (underflow() != traits_type::eof()) setg(nullptr, nullptr, nullptr);
    return hash_.finish_hex();
}

}  // namespace pv::engine
