#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/sha256.h"

namespace pv::engine {

namespace fs = std::filesystem;

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

constexpr std::size_t kChunk = 1 << 20;

EngineError read_failure(const char* code, const fs::path& path, int err) {
    bool missing = err == ENOENT || err == ENOTDIR;
    std::string what = missing ? "A source file is missing: " : "A source file cannot be read: ";
    return source_error(code, what + path.filename().string());
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens a regular file for reading without following a final link.
EngineResult<int> open_regular(const fs::path& path, const char* code) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) {
            return fail(source_error(
                code, "A source file is a symbolic link: " + path.filename().string()));
        }
        return fail(read_failure(code, path, errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(source_error(
            code, "A source entry is not a regular file: " + path.filename().string()));
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

FileKind entry_kind(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? FileKind::missing : FileKind::unreadable;
    }
    if (S_ISLNK(st.st_mode)) return FileKind::symlink;
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    return FileKind::other;
}

EngineResult<fs::path> canonical_temp_dir() {
    const char* env = std::getenv("TMPDIR");
    std::string base = (env && env[0] == '/') ? env : "/tmp";
    char* resolved = ::realpath(base.c_str(), nullptr);
    if (!resolved) {
        return fail(internal_error("temporary_directory_unavailable",
                                   "The system temporary directory cannot be resolved."));
    }
    fs::path result(resolved);
    std::free(resolved);
    return result;
}

EngineResult<FileDigest> hash_file(const fs::path& path, const char* failure_code) {
    auto opened = open_regular(path, failure_code);
    if (!opened) return fail(std::move(opened).error());
    Fd fd(*opened);
    Sha256 hash;
    std::vector<char> buffer(kChunk);
    FileDigest digest;
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(read_failure(failure_code, path, errno));
        }
        if (n == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        digest.size += static_cast<std::uint64_t>(n);
    }
    digest.sha256 = hash.finish_hex();
    return digest;
}

EngineResult<FileDigest> copy_file_hashed(const fs::path& source, const fs::path& target,
                                          const char* failure_code) {
    auto opened = open_regular(source, failure_code);
    if (!opened) return fail(std::move(opened).error());
    Fd in(*opened);
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.fd < 0) {
        return fail(output_error(failure_code, "A private copy cannot be created."));
    }
    Sha256 hash;
    std::vector<char> buffer(kChunk);
    FileDigest digest;
    bool ok = true;
    bool read_failed = false;
    int read_errno = 0;
    for (;;) {
        ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            read_failed = true;
            read_errno = errno;
            ok = false;
            break;
        }
        if (n == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        digest.size += static_cast<std::uint64_t>(n);
        if (!write_all(out.fd, buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (ok && ::close(out.fd) != 0) ok = false;
    out.fd = -1;
    if (!ok) {
        ::unlink(target.c_str());
        if (read_failed) return fail(read_failure(failure_code, source, read_errno));
        return fail(output_error(failure_code, "A private copy cannot be written."));
    }
    digest.sha256 = hash.finish_hex();
    return digest;
}

EngineStatus write_new_file(const fs::path& path, std::string_view bytes,
                            const char* failure_code) {
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.fd < 0) return fail(output_error(failure_code, "A file cannot be created."));
    bool ok = write_all(out.fd, bytes.data(), bytes.size());
    if (ok && ::close(out.fd) != 0) ok = false;
    out.fd = -1;
    if (!ok) {
        ::unlink(path.c_str());
        return fail(output_error(failure_code, "A file cannot be written."));
    }
    return Ok{};
}

EngineResult<std::string> read_small_file(const fs::path& path, std::uint64_t max_bytes,
                                          const char* failure_code) {
    auto opened = open_regular(path, failure_code);
    if (!opened) return fail(std::move(opened).error());
    Fd fd(*opened);
    std::string data;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(read_failure(failure_code, path, errno));
        }
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > max_bytes) {
            return fail(source_error(failure_code, "A source file is larger than expected: " +
                                                       path.filename().string()));
        }
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return data;
}

bool remove_tree(const fs::path& path) noexcept {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec && entry_kind(path) == FileKind::missing;
}

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace pv::engine
