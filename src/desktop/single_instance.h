// One running instance per user. The first process listens on a Unix socket
// in the user's runtime directory; a later launch hands its working directory
// and arguments over that socket and ends. Only a peer of the same user is
// listened to, a socket left behind by a crashed instance is taken over, and
// a lock file keeps two simultaneous launches from both becoming the first.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pv::desktop {

struct SecondLaunch {
    std::string cwd;
    std::vector<std::string> args;
};

class SingleInstanceListener {
  public:
    SingleInstanceListener(int fd, std::string socket_path, dev_t device, ino_t inode);
    ~SingleInstanceListener();
    SingleInstanceListener(const SingleInstanceListener&) = delete;
    SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

    // The listening descriptor, to be watched for readability.
    int fd() const { return fd_; }

    // Accepts one waiting launch; nothing when the peer is another user or
    // sent something unreadable.
    std::optional<SecondLaunch> accept_one();

    // Stops listening and removes the socket (when it is still ours), so a
    // restarted process can become the first instance again.
    void release();

  private:
    int fd_;
    std::string socket_path_;
    dev_t device_;
    ino_t inode_;
};

struct SingleInstanceClaim {
    // Set when this process is the first instance.
    std::unique_ptr<SingleInstanceListener> listener;
    // Set when a running instance took this launch over.
    bool handed_off = false;
};

// Becomes the first instance, or hands `self` to the running one.
Result<SingleInstanceClaim, std::string> claim_single_instance(std::string_view identifier,
                                                               const SecondLaunch& self);

// The folder holding the socket: $XDG_RUNTIME_DIR when it is an absolute
// directory of this user, else a 0700 folder of this user under /tmp.
Result<std::string, std::string> single_instance_dir(std::string_view identifier);

}  // namespace pv::desktop
