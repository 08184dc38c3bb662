#include "core/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>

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

// Non-blocking so that a FIFO put in a file's place cannot hold the open.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Keeps a descriptor just opened (or the open's errno) only when it is a
// regular file, and makes it blocking again for reading.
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

// Opens a regular file for reading without following a final link.
EngineResult<int> open_regular(const fs::path& path, ErrorCode code) {
    int fd = ::open(path.c_str(), kReadFlags);
    int err = errno;
    return regular_file(fd, err, path.filename().string(), code,
                        "A source file is a symbolic link: ");
}

EngineResult<FileDigest> hash_fd(int raw_fd, const std::string& name, ErrorCode failure_code) {
    Fd fd(raw_fd);
    Sha256 hash;
    char* buffer = chunk_buffer();
    FileDigest digest;
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer, kChunk);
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

EngineResult<FileDigest> copy_fd_hashed(int raw_fd, const std::string& name, const fs::path& target,
                                        ErrorCode failure_code) {
    Fd in(raw_fd);
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.fd < 0) {
        return fail(output_error(failure_code, "A private copy cannot be created."));
    }
    Sha256 hash;
    FileDigest digest;
    bool ok = true;
    bool read_failed = false;
    int read_errno = 0;
    // A large file (a database snapshot) is hashed on a second thread, one
    // piece behind, while the piece is written and the next one read: the
    // copy then takes about as long as the writing alone.
    struct stat st {};
    const bool large = ::fstat(in.fd, &st) == 0 && st.st_size >= kParallelHashBytes;
    std::unique_ptr<char[]> pieces(large ? new char[2 * kChunk] : nullptr);
    char* buffer = large ? pieces.get() : chunk_buffer();
    std::future<void> hashing;
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, kChunk);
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
        if (!write_all(out.fd, buffer, size)) {
            ok = false;
            break;
        }
        // The other piece is free: its hash was taken above.
        if (large) buffer = buffer == pieces.get() ? pieces.get() + kChunk : pieces.get();
    }
    if (hashing.valid()) hashing.get();
    if (ok && ::close(out.fd) != 0) ok = false;
    out.fd = -1;
    if (!ok) {
        ::unlink(target.c_str());
        if (read_failed) return fail(read_failure(failure_code, name, read_errno));
        return fail(output_error(failure_code, "A private copy cannot be written."));
    }
    digest.sha256 = hash.finish_hex();
    return digest;
}

EngineResult<std::string> read_fd(int raw_fd, const std::string& name, std::uint64_t max_bytes,
                                  ErrorCode failure_code) {
    Fd fd(raw_fd);
    std::string data;
    char* buffer = chunk_buffer();
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer, kChunk);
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

// Names joined by '/', none of them empty, "." or "..".
bool plain_relative(std::string_view relative) {
    if (relative.empty() || relative.size() >= PATH_MAX || relative.find('\0') != relative.npos) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = relative.find('/', start);
        std::string_view name =
            relative.substr(start, slash == relative.npos ? relative.npos : slash - start);
        if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return false;
        if (slash == relative.npos) return true;
        start = slash + 1;
    }
}

// Copies a checked name into a NUL-terminated buffer of PATH_MAX bytes.
void terminated(std::string_view text, char* out) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

std::string last_name(std::string_view relative) {
    std::size_t slash = relative.rfind('/');
    return std::string(slash == relative.npos ? relative : relative.substr(slash + 1));
}

// The entry's own status below dir_fd, no link followed on the way; 0 or the
// errno of the failure.
int stat_beneath(int dir_fd, std::string_view relative, struct stat& st) {
    if (!plain_relative(relative)) return EINVAL;
    std::size_t slash = relative.rfind('/');
    int parent = dir_fd;
    if (slash != relative.npos) {
        parent = open_beneath(dir_fd, relative.substr(0, slash), O_RDONLY | O_DIRECTORY);
        if (parent < 0) return errno;
    }
    char name[PATH_MAX];
    terminated(relative.substr(slash == relative.npos ? 0 : slash + 1), name);
    int err = ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (parent != dir_fd) ::close(parent);
    return err;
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
                                          ErrorCode failure_code) {
    auto opened = open_regular(path, failure_code);
    if (!opened) return fail(std::move(opened).error());
    return read_fd(*opened, path.filename().string(), max_bytes, failure_code);
}

int open_beneath_by_walk(int dir_fd, std::string_view relative, int flags) noexcept {
    if (!plain_relative(relative)) {
        errno = EINVAL;
        return -1;
    }
    int current = dir_fd;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = relative.find('/', start);
        bool last = slash == relative.npos;
        char name[PATH_MAX];
        terminated(relative.substr(start, last ? relative.npos : slash - start), name);
        int next = ::openat(current, name,
                            last ? flags | O_NOFOLLOW | O_CLOEXEC
                                 : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        if (next < 0 && err == ENOTDIR) {
            // Linux answers O_DIRECTORY | O_NOFOLLOW on a link with ENOTDIR.
            struct stat st {};
            if (::fstatat(current, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                err = ELOOP;
            }
        }
        if (current != dir_fd) ::close(current);
        if (next < 0) {
            errno = err;
            return -1;
        }
        if (last) return next;
        current = next;
        start = slash + 1;
    }
}

int open_beneath(int dir_fd, std::string_view relative, int flags) noexcept {
    if (!plain_relative(relative)) {
        errno = EINVAL;
        return -1;
    }
#ifdef __linux__
    // Kernels before 5.6 lack openat2, and some sandboxes filter it out
    // (ENOSYS, or EPERM from a seccomp profile): those take the walk.
    static std::atomic<bool> unavailable{false};
    if (!unavailable.load(std::memory_order_relaxed)) {
        char path[PATH_MAX];
        terminated(relative, path);
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        long fd = ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == ENOSYS) unavailable.store(true, std::memory_order_relaxed);
        // ENOTDIR does not tell a link from a file on the way; the walk does.
        if (errno != ENOSYS && errno != EPERM && errno != ENOTDIR) return -1;
    }
#endif
    return open_beneath_by_walk(dir_fd, relative, flags);
}

Result<SourceFolder, FileKind> SourceFolder::open(const fs::path& dir) {
    if (has_nul(dir.native())) return fail(FileKind::missing);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) return SourceFolder(dir, fd);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return fail((errno == ENOENT || errno == ENOTDIR) ? FileKind::missing
                                                          : FileKind::unreadable);
    }
    return fail(S_ISDIR(st.st_mode) ? FileKind::unreadable : FileKind::other);
}

SourceFolder::~SourceFolder() {
    if (fd_ >= 0) ::close(fd_);
}

SourceFolder::SourceFolder(SourceFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_) {
    other.fd_ = -1;
}

SourceFolder& SourceFolder::operator=(SourceFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileKind SourceFolder::kind(std::string_view relative) const {
    struct stat st {};
    int err = stat_beneath(fd_, relative, st);
    if (err == ELOOP) return FileKind::symlink;
    if (err == ENOENT || err == ENOTDIR) return FileKind::missing;
    if (err != 0) return FileKind::unreadable;
    if (S_ISLNK(st.st_mode)) return FileKind::symlink;
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    return FileKind::other;
}

std::optional<struct stat> SourceFolder::status(std::string_view relative) const {
    struct stat st {};
    if (stat_beneath(fd_, relative, st) != 0) return std::nullopt;
    return st;
}

EngineResult<std::string> SourceFolder::read_small_file(std::string_view relative,
                                                        std::uint64_t max_bytes,
                                                        ErrorCode failure_code) const {
    int fd = open_beneath(fd_, relative, kReadFlags);
    int err = errno;
    auto opened = regular_file(fd, err, last_name(relative), failure_code,
                               "A source file is a symbolic link or lies behind one: ");
    if (!opened) return fail(std::move(opened).error());
    return read_fd(*opened, last_name(relative), max_bytes, failure_code);
}

EngineResult<FileDigest> SourceFolder::copy_file_hashed(std::string_view relative,
                                                        const fs::path& target,
                                                        ErrorCode failure_code) const {
    int fd = open_beneath(fd_, relative, kReadFlags);
    int err = errno;
    auto opened = regular_file(fd, err, last_name(relative), failure_code,
                               "A source file is a symbolic link or lies behind one: ");
    if (!opened) return fail(std::move(opened).error());
    return copy_fd_hashed(*opened, last_name(relative), target, failure_code);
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
