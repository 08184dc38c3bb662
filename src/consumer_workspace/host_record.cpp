#include "consumer_workspace/host_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/write_all.h"
#include "consumer_workspace/stage_directory.h"

namespace pv::host_record {
namespace {

constexpr const char* kLock = "lock";
constexpr int kCreateAttempts = 3;
constexpr std::string_view kHex = "0123456789abcdef";

std::unique_ptr<HostRecord>& installed() {
    static std::unique_ptr<HostRecord> record;
    return record;
}

// "palvatrenook-hosts-<uid>": the fixed name of builds before the random
// one, and the start of every records folder's name.
std::string fixed_folder_name() {
    return "palvatrenook-hosts-" + std::to_string(::getuid());
}

bool lower_hex32(std::string_view text) {
    return text.size() == 32 && text.find_first_not_of(kHex) == std::string_view::npos;
}

// "palvatrenook-hosts-<uid>-<32 hex>", the name this build makes.
bool is_random_folder_name(std::string_view name) {
    const std::string fixed = fixed_folder_name();
    return name.size() == fixed.size() + 33 && name.starts_with(fixed) &&
           name[fixed.size()] == '-' && lower_hex32(name.substr(fixed.size() + 1));
}

// A directory of this user's alone, examined through its descriptor.
bool private_directory(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// `name` in `dir_fd` as a directory: never through a link, never waiting on
// a FIFO put there under the name (O_DIRECTORY refuses it before any open).
directory_fd::DirectoryFd open_private_at(int dir_fd, const std::string& name) {
    directory_fd::DirectoryFd fd(::openat(
        dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd || !private_directory(fd.get())) return {};
    return fd;
}

enum class Lock { Absent, Other, Open };

// The lock of a record folder, opened without following a link or waiting.
// Other: something is there that is not a regular file of this user.
Lock open_lock(int dir_fd, UniqueFd& out) {
    UniqueFd fd(::openat(dir_fd, kLock, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return errno == ENOENT ? Lock::Absent : Lock::Other;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return Lock::Other;
    out = std::move(fd);
    return Lock::Open;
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

// A records folder of this build's name to make this process's record in:
// one already there, else a new one. Invalid when none can be had.
RecordsFolder folder_to_use(int temp_fd) {
    for (auto& folder : open_records_folders(temp_fd)) {
        if (is_random_folder_name(folder.name)) return std::move(folder);
    }
    const std::string name = fixed_folder_name() + "-" + random_hex32();
    if (::mkdirat(temp_fd, name.c_str(), 0700) != 0) return {};
    directory_fd::DirectoryFd fd(
        ::openat(temp_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // The file-creation mask may have taken bits away from 0700; the mode is
    // set exactly, on the folder just made.
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid() ||
        ::fchmod(fd.get(), 0700) != 0 || !private_directory(fd.get()))
        return {};
    return {name, std::move(fd)};
}

}  // namespace

std::string random_hex32() {
    return stage_directory::new_session_id();
}

std::vector<RecordsFolder> open_records_folders(int temp_fd) {
    std::vector<RecordsFolder> out;
    auto names = directory_fd::names(temp_fd);
    if (!names) return out;
    const std::string fixed = fixed_folder_name();
    for (auto& name : *names) {
        if (name != fixed && !is_random_folder_name(name)) continue;
        auto fd = open_private_at(temp_fd, name);
        if (fd) out.push_back({std::move(name), std::move(fd)});
    }
    return out;
}

bool write_marker(int dir_fd, const std::string& name, std::string_view content) {
    const int fd = ::openat(dir_fd, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return false;
    const bool written = write_all(fd, content);
    if (::close(fd) != 0 || !written) {
        ::unlinkat(dir_fd, name.c_str(), 0);
        return false;
    }
    return true;
}

std::optional<std::string> read_marker(int dir_fd, const std::string& name, std::size_t limit) {
    UniqueFd fd(
        ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        static_cast<std::uint64_t>(st.st_size) > limit)
        return std::nullopt;
    std::string out;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || out.size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > limit)
            return std::nullopt;
        if (n == 0) return out;
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

Result<std::unique_ptr<HostRecord>, std::string> HostRecord::create(
    const std::string& canonical_temp) {
    auto temp = directory_fd::open_no_follow(canonical_temp);
    if (!temp) return fail(std::string("the temporary directory cannot be opened"));
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        RecordsFolder folder = folder_to_use(temp.get());
        if (!folder.fd) return fail(std::string("no records folder of this user's can be made"));
        const std::string hex = random_hex32();
        const std::string hidden = ".host-" + hex + ".new";
        if (::mkdirat(folder.fd.get(), hidden.c_str(), 0700) != 0) {
            if (errno == ENOENT) continue;  // removed by an exiting process meanwhile
            return fail(std::string("the record cannot be made"));
        }
        auto dir = directory_fd::open_at(folder.fd.get(), hidden);
        const int lock = dir ? ::openat(dir.get(), kLock,
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                             : -1;
        const std::string name = "host-" + hex;
        if (lock >= 0 && try_lock(lock) &&
            ::renameat(folder.fd.get(), hidden.c_str(), folder.fd.get(), name.c_str()) == 0) {
            return std::unique_ptr<HostRecord>(
                new HostRecord(canonical_temp, std::move(folder), std::move(dir), name, lock));
        }
        const bool vanished = errno == ENOENT;  // a sweep took the empty folder
        if (lock >= 0) ::close(lock);
        if (dir) ::unlinkat(dir.get(), kLock, 0);
        ::unlinkat(folder.fd.get(), hidden.c_str(), AT_REMOVEDIR);
        if (vanished) continue;
        return fail(std::string("the record cannot be locked"));
    }
    return fail(std::string("the records folder keeps vanishing"));
}

HostRecord::HostRecord(std::string temp, RecordsFolder folder, directory_fd::DirectoryFd dir,
                       std::string name, int lock_fd)
    : temp_(std::move(temp)),
      folder_name_(std::move(folder.name)),
      root_(std::move(folder.fd)),
      dir_(std::move(dir)),
      name_(std::move(name)),
      lock_(lock_fd) {}

bool HostRecord::add(const std::string& name, std::string_view content) {
    return write_marker(dir_.get(), name, content);
}

void HostRecord::remove(const std::string& name) {
    ::unlinkat(dir_.get(), name.c_str(), 0);
}

void HostRecord::close_if_empty() {
    if (!remove_if_only_the_lock_left(root_.get(), name_, dir_.get())) return;
    auto temp = directory_fd::open_no_follow(temp_);
    // Another process's record keeps the folder (ENOTEMPTY): left as it is.
    if (temp) ::unlinkat(temp.get(), folder_name_.c_str(), AT_REMOVEDIR);
}

HostRecord* current() {
    return installed().get();
}

void install(std::unique_ptr<HostRecord> record) {
    installed() = std::move(record);
}

std::unique_ptr<DeadRecord> DeadRecord::take(int root_fd, const std::string& name) {
    auto dir = open_private_at(root_fd, name);
    if (!dir) return nullptr;
    UniqueFd lock;
    switch (open_lock(dir.get(), lock)) {
        case Lock::Other:
            return nullptr;  // not a lock this program made: nothing to go by
        case Lock::Open:
            if (!try_lock(lock.get())) return nullptr;  // its owner is running
            break;
        case Lock::Absent:
            break;
    }
    return std::unique_ptr<DeadRecord>(
        new DeadRecord(root_fd, name, std::move(dir), lock.release()));
}

std::vector<std::string> DeadRecord::markers() const {
    std::vector<std::string> out;
    auto names = directory_fd::names(dir_.get());
    if (!names) return out;
    for (auto& n : *names)
        if (n != kLock) out.push_back(std::move(n));
    return out;
}

void DeadRecord::remove(const std::string& marker) {
    ::unlinkat(dir_.get(), marker.c_str(), 0);
}

void DeadRecord::close_if_empty() {
    remove_if_only_the_lock_left(root_fd_, name_, dir_.get());
}

void for_each_live_record(
    int root_fd, const std::function<void(int dir_fd, const std::vector<std::string>&)>& seen) {
    auto names = directory_fd::names(root_fd);
    if (!names) return;
    for (const auto& name : *names) {
        if (!name.starts_with("host-")) continue;
        auto dir = open_private_at(root_fd, name);
        if (!dir) continue;
        UniqueFd lock;
        if (open_lock(dir.get(), lock) != Lock::Open) continue;
        // A lock taken here is dropped with the descriptor.
        if (try_lock(lock.get())) continue;
        auto markers = directory_fd::names(dir.get());
        if (!markers) continue;
        std::erase(*markers, std::string(kLock));
        seen(dir.get(), *markers);
    }
}

}  // namespace pv::host_record
