#include "consumer_workspace/host_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/write_all.h"
#include "consumer_workspace/stage_directory.h"

namespace pv::host_record {
namespace {

constexpr const char* kLock = "lock";
constexpr int kCreateAttempts = 3;

std::unique_ptr<HostRecord>& installed() {
    static std::unique_ptr<HostRecord> record;
    return record;
}

// A directory of this user's alone, examined through its descriptor.
bool private_directory(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// The lock of a record folder, opened without following a link; -1 when
// it is not there or not a regular file of this user's.
int open_lock(int dir_fd) {
    const int fd = ::openat(dir_fd, kLock, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool try_lock(int fd) {
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// Removes the record folder root_fd/name when nothing but its lock is left
// in it; true when it has gone.
bool remove_if_only_the_lock_left(int root_fd, const std::string& name, int dir_fd) {
    auto names = directory_fd::names(dir_fd);
    if (!names || names->size() > 1 || (names->size() == 1 && names->front() != kLock))
        return false;
    ::unlinkat(dir_fd, kLock, 0);
    return ::unlinkat(root_fd, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

std::string records_folder_name() {
    return "palvatrenook-hosts-" + std::to_string(::getuid());
}

std::string random_hex32() {
    return stage_directory::new_session_id();
}

directory_fd::DirectoryFd open_records_folder(const std::string& canonical_temp) {
    auto temp = directory_fd::open_no_follow(canonical_temp);
    if (!temp) return {};
    auto root = directory_fd::open_at(temp.get(), records_folder_name());
    if (!root || !private_directory(root.get())) return {};
    return root;
}

Result<std::unique_ptr<HostRecord>, std::string> HostRecord::create(
    const std::string& canonical_temp) {
    auto temp = directory_fd::open_no_follow(canonical_temp);
    if (!temp) return fail(std::string("the temporary directory cannot be opened"));
    const std::string root_name = records_folder_name();
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (::mkdirat(temp.get(), root_name.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail(std::string("the records folder cannot be made"));
        }
        auto root = directory_fd::open_at(temp.get(), root_name);
        if (!root) continue;  // removed by an exiting process meanwhile
        if (!private_directory(root.get())) {
            return fail(std::string("the records folder is not this user's alone"));
        }
        const std::string hex = random_hex32();
        const std::string hidden = ".host-" + hex + ".new";
        if (::mkdirat(root.get(), hidden.c_str(), 0700) != 0) {
            if (errno == ENOENT) continue;
            return fail(std::string("the record cannot be made"));
        }
        auto dir = directory_fd::open_at(root.get(), hidden);
        const int lock = dir ? ::openat(dir.get(), kLock,
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                             : -1;
        const std::string name = "host-" + hex;
        if (lock >= 0 && try_lock(lock) &&
            ::renameat(root.get(), hidden.c_str(), root.get(), name.c_str()) == 0) {
            return std::unique_ptr<HostRecord>(
                new HostRecord(canonical_temp, std::move(root), std::move(dir), name, lock));
        }
        if (lock >= 0) ::close(lock);
        if (dir) ::unlinkat(dir.get(), kLock, 0);
        ::unlinkat(root.get(), hidden.c_str(), AT_REMOVEDIR);
        return fail(std::string("the record cannot be locked"));
    }
    return fail(std::string("the records folder keeps vanishing"));
}

HostRecord::HostRecord(std::string temp, directory_fd::DirectoryFd root,
                       directory_fd::DirectoryFd dir, std::string name, int lock_fd)
    : temp_(std::move(temp)),
      root_(std::move(root)),
      dir_(std::move(dir)),
      name_(std::move(name)),
      lock_(lock_fd) {}

bool HostRecord::add(const std::string& name, std::string_view content) {
    const int fd = ::openat(dir_.get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return false;
    const bool written = write_all(fd, content);
    if (::close(fd) != 0 || !written) {
        ::unlinkat(dir_.get(), name.c_str(), 0);
        return false;
    }
    return true;
}

void HostRecord::remove(const std::string& name) {
    ::unlinkat(dir_.get(), name.c_str(), 0);
}

void HostRecord::close_if_empty() {
    if (!remove_if_only_the_lock_left(root_.get(), name_, dir_.get())) return;
    auto temp = directory_fd::open_no_follow(temp_);
    // Another process's record keeps the folder (ENOTEMPTY): left as it is.
    if (temp) ::unlinkat(temp.get(), records_folder_name().c_str(), AT_REMOVEDIR);
}

HostRecord* current() {
    return installed().get();
}

void install(std::unique_ptr<HostRecord> record) {
    installed() = std::move(record);
}

std::unique_ptr<DeadRecord> DeadRecord::take(int root_fd, const std::string& name) {
    auto dir = directory_fd::open_at(root_fd, name);
    if (!dir || !private_directory(dir.get())) return nullptr;
    const int lock = open_lock(dir.get());
    if (lock >= 0 && !try_lock(lock)) {
        ::close(lock);
        return nullptr;  // its owner is running
    }
    // No lock at all: a record its owner was removing as it ended.
    return std::unique_ptr<DeadRecord>(new DeadRecord(root_fd, name, std::move(dir), lock));
}

std::vector<std::string> DeadRecord::markers() const {
    std::vector<std::string> out;
    auto names = directory_fd::names(dir_.get());
    if (!names) return out;
    for (auto& n : *names)
        if (n != kLock) out.push_back(std::move(n));
    return out;
}

std::optional<std::string> DeadRecord::read(const std::string& marker, std::size_t limit) const {
    const int fd =
        ::openat(dir_.get(), marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string out;
    char chunk[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || out.size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > limit) {
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return out;
}

void DeadRecord::remove(const std::string& marker) {
    ::unlinkat(dir_.get(), marker.c_str(), 0);
}

void DeadRecord::close_if_empty() {
    remove_if_only_the_lock_left(root_fd_, name_, dir_.get());
}

std::vector<std::string> live_markers(int root_fd) {
    std::vector<std::string> out;
    auto names = directory_fd::names(root_fd);
    if (!names) return out;
    for (const auto& name : *names) {
        if (!name.starts_with("host-")) continue;
        auto dir = directory_fd::open_at(root_fd, name);
        if (!dir) continue;
        const int lock = open_lock(dir.get());
        if (lock < 0) continue;
        const bool alive = !try_lock(lock);
        ::close(lock);  // a lock taken here is dropped with the descriptor
        if (!alive) continue;
        auto markers = directory_fd::names(dir.get());
        if (!markers) continue;
        for (auto& m : *markers)
            if (m != kLock) out.push_back(std::move(m));
    }
    return out;
}

}  // namespace pv::host_record
