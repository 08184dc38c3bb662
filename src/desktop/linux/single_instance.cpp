#include "desktop/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/unique_fd.h"

namespace pv::desktop {
namespace {

constexpr std::string_view kMagic{"PVSI1\0", 6};
constexpr std::size_t kMaxMessage = 1 << 20;

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool owned_private_dir(const std::string& path, bool require_private) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != getuid()) return false;
    return !require_private || (st.st_mode & 077) == 0;
}

bool fill_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    return cred.uid == getuid();
}

void set_timeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> read_to_end(int fd, std::size_t limit) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > limit) return std::nullopt;
    }
}

// Hands the launch to the instance listening on `fd`.
Status<std::string> hand_over(int fd, const SecondLaunch& self) {
    if (!peer_is_same_user(fd)) {
        return fail(std::string("the single-instance socket belongs to another user"));
    }
    std::string message(kMagic);
    message += self.cwd;
    message.push_back('\0');
    for (const auto& arg : self.args) {
        message += arg;
        message.push_back('\0');
    }
    set_timeouts(fd, 5);
    if (!write_all(fd, message) || shutdown(fd, SHUT_WR) != 0) {
        return fail(errno_text("cannot hand the launch to the running instance"));
    }
    auto answer = read_to_end(fd, 16);
    if (!answer || *answer != "ok") {
        return fail(std::string("the running instance did not take the launch"));
    }
    return Ok{};
}

}  // namespace

Result<std::string, std::string> single_instance_dir(std::string_view identifier) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && owned_private_dir(runtime, false)) {
        return std::string(runtime);
    }
    const std::string dir = "/tmp/" + std::string(identifier) + "-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(errno_text("cannot create the single-instance folder"));
    }
    // An existing folder must be ours and closed to others: another user
    // could otherwise plant a socket we would talk to.
    if (!owned_private_dir(dir, true)) {
        return fail("the single-instance folder " + dir + " is not a private folder of this user");
    }
    return dir;
}

Result<SingleInstanceClaim, std::string> claim_single_instance(std::string_view identifier,
                                                               const SecondLaunch& self) {
    auto dir = single_instance_dir(identifier);
    if (!dir) return fail(dir.error());
    const std::string socket_path = dir.value() + "/" + std::string(identifier) + ".sock";
    const std::string lock_path = socket_path + ".lock";
    sockaddr_un address{};
    if (!fill_address(socket_path, address)) {
        return fail("the single-instance socket path is too long: " + socket_path);
    }

    UniqueFd lock{open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (lock.get() < 0) return fail(errno_text("cannot open the single-instance lock"));
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return fail(errno_text("cannot take the single-instance lock"));
    }

    UniqueFd client{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (client.get() < 0) return fail(errno_text("cannot create a socket"));
    if (connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        auto handed = hand_over(client.get(), self);
        if (!handed) return fail(handed.error());
        SingleInstanceClaim claim;
        claim.handed_off = true;
        return claim;
    }
    if (errno != ECONNREFUSED && errno != ENOENT) {
        return fail(errno_text("cannot reach the single-instance socket"));
    }

    // Nobody listens: whatever is left at the path is a crashed instance's
    // socket. Only a socket is removed, never another kind of file.
    struct stat st {};
    if (lstat(socket_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            return fail("the single-instance path is not a socket: " + socket_path);
        }
        if (unlink(socket_path.c_str()) != 0) {
            return fail(errno_text("cannot remove the stale single-instance socket"));
        }
    }

    UniqueFd server{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (server.get() < 0) return fail(errno_text("cannot create a socket"));
    const mode_t old_mask = umask(0177);
    const int bound = bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old_mask);
    if (bound != 0) return fail(errno_text("cannot bind the single-instance socket"));
    if (listen(server.get(), 8) != 0)
        return fail(errno_text("cannot listen on the single-instance socket"));
    if (lstat(socket_path.c_str(), &st) != 0) {
        return fail(errno_text("cannot inspect the single-instance socket"));
    }

    SingleInstanceClaim claim;
    claim.listener = std::make_unique<SingleInstanceListener>(server.release(), socket_path,
                                                              st.st_dev, st.st_ino);
    return claim;
}

SingleInstanceListener::SingleInstanceListener(int fd, std::string socket_path, dev_t device,
                                               ino_t inode)
    : fd_(fd), socket_path_(std::move(socket_path)), device_(device), inode_(inode) {}

SingleInstanceListener::~SingleInstanceListener() {
    release();
}

void SingleInstanceListener::release() {
    if (fd_ < 0) return;
    struct stat st {};
    if (lstat(socket_path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
        unlink(socket_path_.c_str());
    }
    close(fd_);
    fd_ = -1;
}

std::optional<SecondLaunch> SingleInstanceListener::accept_one() {
    if (fd_ < 0) return std::nullopt;
    UniqueFd peer{accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)};
    if (peer.get() < 0) return std::nullopt;
    if (!peer_is_same_user(peer.get())) return std::nullopt;
    // A launch sends a few hundred bytes and closes its side at once; the
    // time-out only bounds a peer that stalls.
    set_timeouts(peer.get(), 2);
    auto message = read_to_end(peer.get(), kMaxMessage);
    if (!message || !message->starts_with(kMagic) || message->back() != '\0') return std::nullopt;
    std::string_view rest(*message);
    rest.remove_prefix(kMagic.size());
    std::vector<std::string> fields;
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        fields.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (fields.empty()) return std::nullopt;
    write_all(peer.get(), "ok");
    SecondLaunch launch;
    launch.cwd = std::move(fields.front());
    launch.args.assign(std::make_move_iterator(fields.begin() + 1),
                       std::make_move_iterator(fields.end()));
    return launch;
}

}  // namespace pv::desktop
