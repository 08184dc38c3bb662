#include "core/regular_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>
#include <system_error>

#include "common/unique_fd.h"
#include "common/write_all.h"
#include "core/fresh_memory.h"
#include "core/sha256.h"

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace pv::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1 << 20;

// One read buffer per thread for every copy and hash: a stage copies
// thousands of small attachments, and a fresh zeroed MiB each time (mapped
// and unmapped by malloc at that size) cost more than the reading.
char* chunk_buffer() {
    thread_local std::unique_ptr<char[]> buffer(new char[kChunk]);
    return buffer.get();
}

constexpr off_t kParallelHashBytes = 16 << 20;

// Hashes a piece on a thread of its own; nothing (and the caller hashes it
// itself) when no thread can be had.
std::future<void> hash_later(Sha256& hash, const char* data, std::size_t size) {
    try {
        return std::async(std::launch::async, [&hash, data, size] { hash.update(data, size); });
    } catch (const std::system_error&) {
        return {};
    }
}

EngineError read_failure(ErrorCode code, const std::string& name, int err) {
    bool missing = err == ENOENT || err == ENOTDIR;
    std::string what = missing ? "A source file is missing: " : "A source file cannot be read: ";
    return source_error(code, what + name);
}

// Opens a regular file for reading without following a final link.
EngineResult<int> open_regular(const fs::path& path, ErrorCode code) {
    int fd = ::open(path.c_str(), kReadFlags);
    int err = errno;
    return regular_file(fd, err, path.filename().string(), code,
                        "A source file is a symbolic link: ");
}

EngineResult<FileDigest> hash_fd(int raw_fd, const std::string& name, ErrorCode failure_code) {
    UniqueFd fd(raw_fd);
    Sha256 hash;
    char* buffer = chunk_buffer();
    FileDigest digest;
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(read_failure(failure_code, name, errno));
        }
        if (n == 0) break;
        hash.update(buffer, static_cast<std::size_t>(n));
        digest.size += static_cast<std::uint64_t>(n);
    }
    digest.sha256 = hash.finish_hex();
    return digest;
}

// A copy's target, made new: never a file that was there, nor through a link.
EngineResult<UniqueFd> new_copy_file(const fs::path& target, ErrorCode failure_code) {
    UniqueFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) {
        return fail(output_error(failure_code, "A private copy cannot be created."));
    }
    return out;
}

}  // namespace

EngineResult<int> regular_file(int fd, int err, const std::string& name, ErrorCode code,
                               const char* link_message) {
    if (fd < 0) {
        if (err == ELOOP) return fail(source_error(code, link_message + name));
        return fail(read_failure(code, name, err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(source_error(code, "A source entry is not a regular file: " + name));
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

EngineResult<FileDigest> copy_fd_hashed(int raw_fd, const std::string& name, const fs::path& target,
                                        ErrorCode failure_code) {
    UniqueFd in(raw_fd);
    auto made = new_copy_file(target, failure_code);
    if (!made) return fail(std::move(made).error());
    UniqueFd out = std::move(made).value();
    Sha256 hash;
    FileDigest digest;
    bool ok = true;
    bool read_failed = false;
    int read_errno = 0;
    // A large file (a database snapshot) is hashed on a second thread, one
    // piece behind, while the piece is written and the next one read: the
    // copy then takes about as long as the writing alone.
    struct stat st {};
    const bool large = ::fstat(in.get(), &st) == 0 && st.st_size >= kParallelHashBytes;
    std::unique_ptr<char[]> pieces(large ? new char[2 * kChunk] : nullptr);
    char* buffer = large ? pieces.get() : chunk_buffer();
    std::future<void> hashing;
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            read_failed = true;
            read_errno = errno;
            ok = false;
            break;
        }
        if (n == 0) break;
        const auto size = static_cast<std::size_t>(n);
        digest.size += size;
        if (hashing.valid()) hashing.get();
        if (large) hashing = hash_later(hash, buffer, size);
        if (!hashing.valid()) hash.update(buffer, size);
        if (!write_all(out.get(), buffer, size)) {
            ok = false;
            break;
        }
        // The other piece is free: its hash was taken above.
        if (large) buffer = buffer == pieces.get() ? pieces.get() + kChunk : pieces.get();
    }
    if (hashing.valid()) hashing.get();
    ok = out.close() && ok;
    if (!ok) {
        ::unlink(target.c_str());
        if (read_failed) return fail(read_failure(failure_code, name, read_errno));
        return fail(output_error(failure_code, "A private copy cannot be written."));
    }
    digest.sha256 = hash.finish_hex();
    return digest;
}

EngineResult<std::uint64_t> copy_fd(int raw_fd, const std::string& name, const fs::path& target,
                                    ErrorCode failure_code, const CopyProgress* progress) {
    UniqueFd in(raw_fd);
    auto made = new_copy_file(target, failure_code);
    if (!made) return fail(std::move(made).error());
    UniqueFd out = std::move(made).value();
    if (progress) (*progress)(0);
    const std::size_t piece = progress ? kCopyPieceBytes : std::size_t{1} << 30;
    std::uint64_t copied = 0;
    int read_errno = 0;
    bool ok = true;
    struct stat st {};
#ifdef __linux__
    const bool cloned = ::fstat(in.get(), &st) == 0 && ::ioctl(out.get(), FICLONE, in.get()) == 0;
    // copy_file_range refuses some pairs of file systems (EXDEV, EINVAL,
    // EOPNOTSUPP, ENOSYS) before it copies anything: those are copied through
    // a buffer instead.
    bool in_kernel = true;
    auto next = [&]() -> ssize_t {
        if (in_kernel) {
            return ::copy_file_range(in.get(), nullptr, out.get(), nullptr, piece, 0);
        }
        return ::read(in.get(), chunk_buffer(), kChunk);
    };
#else
    const bool cloned = false;
    bool in_kernel = false;
    auto next = [&]() -> ssize_t { return ::read(in.get(), chunk_buffer(), kChunk); };
#endif
    if (cloned) {
        copied = static_cast<std::uint64_t>(st.st_size);
    } else {
        for (;;) {
            ssize_t n = next();
            if (n < 0) {
                if (errno == EINTR) continue;
                if (in_kernel && copied == 0 &&
                    (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
                    in_kernel = false;
                    continue;
                }
                // Whether the read or the write failed is not told apart here.
                read_errno = errno;
                ok = false;
                break;
            }
            if (n == 0) break;
            if (!in_kernel && !write_all(out.get(), chunk_buffer(), static_cast<std::size_t>(n))) {
                ok = false;
                break;
            }
            copied += static_cast<std::uint64_t>(n);
            if (progress) (*progress)(copied);
        }
    }
    ok = out.close() && ok;
    if (!ok) {
        ::unlink(target.c_str());
        if (read_errno != 0 && read_errno != ENOSPC && read_errno != EDQUOT &&
            read_errno != EFBIG) {
            return fail(read_failure(failure_code, name, read_errno));
        }
        return fail(output_error(failure_code, "A private copy cannot be written."));
    }
    return copied;
}

EngineResult<std::string> read_fd(int raw_fd, const std::string& name, std::uint64_t max_bytes,
                                  ErrorCode failure_code) {
    UniqueFd fd(raw_fd);
    std::string data;
    // Room for the whole file at once, read straight into: grown by
    // doubling, a large file was copied again at every step and held twice
    // at the last.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto expected = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), max_bytes));
        data.reserve(expected);
        map_fresh_memory(data.data(), expected);
        data.resize(expected);
        std::size_t filled = 0;
        while (filled < expected) {
            const ssize_t n = ::read(fd.get(), data.data() + filled, expected - filled);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(read_failure(failure_code, name, errno));
            }
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        data.resize(filled);
        if (filled < expected) return data;  // the file ended early: it was cut
    }
    // Whatever the size did not tell (a file that grew, one that is no
    // regular file).
    char* buffer = chunk_buffer();
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(read_failure(failure_code, name, errno));
        }
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > max_bytes) {
            return fail(
                source_error(failure_code, "A source file is larger than expected: " + name));
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

EngineResult<FileDigest> hash_file(const fs::path& path, ErrorCode failure_code) {
    auto opened = open_regular(path, failure_code);
    if (!opened) return fail(std::move(opened).error());
    return hash_fd(*opened, path.filename().string(), failure_code);
}

EngineResult<FileDigest> copy_file_hashed(const fs::path& source, const fs::path& target,
                                          ErrorCode failure_code) {
    auto opened = open_regular(source, failure_code);
    if (!opened) return fail(std::move(opened).error());
    return copy_fd_hashed(*opened, source.filename().string(), target, failure_code);
}

EngineStatus write_new_file(const fs::path& path, std::string_view bytes, ErrorCode failure_code) {
    UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return fail(output_error(failure_code, "A file cannot be created."));
    bool ok = write_all(out.get(), bytes.data(), bytes.size());
    ok = out.close() && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return fail(output_error(failure_code, "A file cannot be written."));
    }
    return Ok{};
}

EngineResult<int> open_regular_file(const fs::path& path, ErrorCode failure_code) {
    return open_regular(path, failure_code);
}

EngineResult<std::string> read_small_file(const fs::path& path, std::uint64_t max_bytes,
                                          ErrorCode failure_code) {
    auto opened = open_regular(path, failure_code);
    if (!opened) return fail(std::move(opened).error());
    return read_fd(*opened, path.filename().string(), max_bytes, failure_code);
}

}  // namespace pv::engine
