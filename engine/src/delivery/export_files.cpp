#include "delivery/export_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

ReadStatus hash_entry(int dir_fd, const std::string& name, Digest* digest) {
    ReadStatus status;
    UniqueFd in{open_regular(dir_fd, name, &status)};
    if (in.get() < 0) return status;
    Sha256 hash;
    char* buffer = chunk_buffer();
    digest->size = 0;
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, kChunk);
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
    UniqueFd in{open_regular(from_dir, from_name, &status)};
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
