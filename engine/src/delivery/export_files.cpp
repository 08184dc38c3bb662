#include "delivery/export_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/write_all.h"
#include "core/sha256.h"

namespace pv::engine {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// One read buffer per thread, reused: an export of many small files must not
// allocate and clear a megabyte for each of them.
char* chunk_buffer() {
    static thread_local std::unique_ptr<char[]> buffer(new char[kChunk]);
    return buffer.get();
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens a regular file for reading; status says why not.
int open_regular(int dir_fd, const std::string& name, ReadStatus* status) {
    int fd =
        ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *status = errno == ENOENT  ? ReadStatus::missing
                  : errno == ELOOP ? ReadStatus::not_regular
                                   : ReadStatus::failed;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *status = ReadStatus::not_regular;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *status = ReadStatus::ok;
    return fd;
}

}  // namespace

DirFd& DirFd::operator=(DirFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

DirFd::~DirFd() {
    if (fd_ >= 0) ::close(fd_);
}

DirFd open_dir(int dir_fd, const std::string& name) {
    return DirFd(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

ReadStatus hash_entry(int dir_fd, const std::string& name, Digest* digest) {
    ReadStatus status;
    Fd in{open_regular(dir_fd, name, &status)};
    if (in.fd < 0) return status;
    Sha256 hash;
    char* buffer = chunk_buffer();
    digest->size = 0;
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadStatus::failed;
        if (n == 0) break;
        hash.update(buffer, static_cast<std::size_t>(n));
        digest->size += static_cast<std::uint64_t>(n);
    }
    digest->sha256 = hash.finish_hex();
    return ReadStatus::ok;
}

CopyStatus copy_entry(int from_dir, const std::string& from_name, int to_dir,
                      const std::string& to_name, Digest* digest) {
    ReadStatus status;
    Fd in{open_regular(from_dir, from_name, &status)};
    if (in.fd < 0) {
        return status == ReadStatus::missing       ? CopyStatus::source_missing
               : status == ReadStatus::not_regular ? CopyStatus::source_not_regular
                                                   : CopyStatus::read_failed;
    }
    Fd out{::openat(to_dir, to_name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
    if (out.fd < 0) return CopyStatus::write_failed;
    Sha256 hash;
    char* buffer = chunk_buffer();
    digest->size = 0;
    CopyStatus result = CopyStatus::ok;
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = CopyStatus::read_failed;
            break;
        }
        if (n == 0) break;
        if (!write_all(out.fd, buffer, static_cast<std::size_t>(n))) {
            result = CopyStatus::write_failed;
            break;
        }
        hash.update(buffer, static_cast<std::size_t>(n));
        digest->size += static_cast<std::uint64_t>(n);
    }
    int closed = ::close(out.fd);
    out.fd = -1;
    if (result == CopyStatus::ok && closed != 0) result = CopyStatus::write_failed;
    if (result != CopyStatus::ok) {
        ::unlinkat(to_dir, to_name.c_str(), 0);
        return result;
    }
    digest->sha256 = hash.finish_hex();
    return CopyStatus::ok;
}

bool fsync_dir(int dir_fd) {
    return ::fsync(dir_fd) == 0;
}

bool flush_file_system(int dir_fd) {
    return ::syncfs(dir_fd) == 0;
}

namespace {

// An export folder is two levels deep; anything deeper was not made here.
constexpr int kMaxRemovalDepth = 8;

bool remove_entry_below(int dir_fd, const std::string& name, int depth) {
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    if (depth >= kMaxRemovalDepth) return false;
    DirFd sub = open_dir(dir_fd, name);
    if (!sub.valid()) return errno == ENOENT;
    std::vector<std::string> names;
    {
        int fd = ::fcntl(sub.get(), F_DUPFD_CLOEXEC, 0);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        while (dirent* e = ::readdir(dir)) {
            std::string entry = e->d_name;
            if (entry != "." && entry != "..") names.push_back(std::move(entry));
        }
        ::closedir(dir);
    }
    bool ok = true;
    for (const std::string& entry : names)
        ok = remove_entry_below(sub.get(), entry, depth + 1) && ok;
    return (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

}  // namespace

bool remove_entry_at(int dir_fd, const std::string& name) {
    return remove_entry_below(dir_fd, name, 0);
}

bool same_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool write_whole_file(int dir_fd, const std::string& name, const std::string& bytes) {
    Fd out{::openat(dir_fd, name.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
    if (out.fd < 0) return false;
    struct stat st {};
    if (::fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bool ok = write_all(out.fd, bytes.data(), bytes.size()) && ::fsync(out.fd) == 0;
    ok = ::close(out.fd) == 0 && ok;
    out.fd = -1;
    return ok;
}

unsigned current_umask() {
    mode_t mask = ::umask(077);
    ::umask(mask);
    return static_cast<unsigned>(mask);
}

}  // namespace pv::engine
