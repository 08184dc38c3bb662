#include "delivery/export_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

#include "common/unique_fd.h"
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

// Opens a regular file for reading (what it is in *st); status says why not.
int open_regular(int dir_fd, const std::string& name, ReadStatus* status, struct stat* st) {
    int fd =
        ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *status = errno == ENOENT  ? ReadStatus::missing
                  : errno == ELOOP ? ReadStatus::not_regular
                                   : ReadStatus::failed;
        return -1;
    }
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        *status = ReadStatus::not_regular;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *status = ReadStatus::ok;
    return fd;
}

// Hashes an open file from where it stands to its end.
bool hash_open_file(int fd, Digest* digest) {
    Sha256 hash;
    char* buffer = chunk_buffer();
    digest->size = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        hash.update(buffer, static_cast<std::size_t>(n));
        digest->size += static_cast<std::uint64_t>(n);
    }
    digest->sha256 = hash.finish_hex();
    return true;
}

// A file system as a whole has no second links, or not between these two
// folders: no other file will link either.
bool links_never_work(int error) {
    return error == EXDEV || error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

ReadStatus hash_entry(int dir_fd, const std::string& name, Digest* digest) {
    ReadStatus status;
    struct stat st {};
    UniqueFd in{open_regular(dir_fd, name, &status, &st)};
    if (in.get() < 0) return status;
    return hash_open_file(in.get(), digest) ? ReadStatus::ok : ReadStatus::failed;
}

LinkStatus link_entry(int from_dir, const std::string& from_name, int to_dir,
                      const std::string& to_name, std::atomic<bool>* links_work, Digest* digest) {
    if (!links_work->load(std::memory_order_relaxed)) return LinkStatus::not_linked;
    // No flag: a link in the stage is given its own name, never followed,
    // and refused below as not a file.
    if (::linkat(from_dir, from_name.c_str(), to_dir, to_name.c_str(), 0) != 0) {
        if (links_never_work(errno)) links_work->store(false, std::memory_order_relaxed);
        return LinkStatus::not_linked;
    }
    auto give_up = [&](LinkStatus status) {
        ::unlinkat(to_dir, to_name.c_str(), 0);
        return status;
    };
    ReadStatus status;
    struct stat st {};
    UniqueFd in{open_regular(to_dir, to_name, &status, &st)};
    if (in.get() < 0)
        return give_up(status == ReadStatus::failed ? LinkStatus::read_failed
                                                    : LinkStatus::not_regular);
    // Exactly the stage's name and this one: after the stage lets go of its
    // name the delivered file is nobody else's. Otherwise a copy is made.
    if (st.st_nlink != 2) return give_up(LinkStatus::not_linked);
    // What a copy would have been given.
    if ((st.st_mode & 07777) != 0600 && ::fchmod(in.get(), 0600) != 0)
        return give_up(LinkStatus::not_linked);
    if (!hash_open_file(in.get(), digest)) return give_up(LinkStatus::read_failed);
    return LinkStatus::linked;
}

CopyStatus copy_entry(int from_dir, const std::string& from_name, int to_dir,
                      const std::string& to_name, Digest* digest) {
    ReadStatus status;
    struct stat st {};
    UniqueFd in{open_regular(from_dir, from_name, &status, &st)};
    if (in.get() < 0) {
        return status == ReadStatus::missing       ? CopyStatus::source_missing
               : status == ReadStatus::not_regular ? CopyStatus::source_not_regular
                                                   : CopyStatus::read_failed;
    }
    UniqueFd out{::openat(to_dir, to_name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
    if (out.get() < 0) return CopyStatus::write_failed;
    Sha256 hash;
    char* buffer = chunk_buffer();
    digest->size = 0;
    CopyStatus result = CopyStatus::ok;
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = CopyStatus::read_failed;
            break;
        }
        if (n == 0) break;
        if (!write_all(out.get(), buffer, static_cast<std::size_t>(n))) {
            result = CopyStatus::write_failed;
            break;
        }
        hash.update(buffer, static_cast<std::size_t>(n));
        digest->size += static_cast<std::uint64_t>(n);
    }
    const bool closed = out.close();
    if (result == CopyStatus::ok && !closed) result = CopyStatus::write_failed;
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

bool write_whole_file(int dir_fd, const std::string& name, const std::string& bytes) {
    UniqueFd out{::openat(dir_fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
    if (out.get() < 0) return false;
    struct stat st {};
    if (::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bool ok = write_all(out.get(), bytes.data(), bytes.size()) && ::fsync(out.get()) == 0;
    ok = out.close() && ok;
    return ok;
}

unsigned current_umask() {
    mode_t mask = ::umask(077);
    ::umask(mask);
    return static_cast<unsigned>(mask);
}

}  // namespace pv::engine
