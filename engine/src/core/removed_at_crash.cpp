#include "core/removed_at_crash.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace pv::engine {
namespace {

// The directory stands for the whole entry: -1 while the name is written or
// nothing is named, so a handler never reads a half-written name.
std::atomic<int> g_dir_fd{-1};
char g_name[256];

static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

}  // namespace

void remove_at_crash(int dir_fd, std::string_view name) {
    g_dir_fd.store(-1);
    if (dir_fd < 0 || name.empty() || name.size() >= sizeof g_name ||
        name.find('\0') != std::string_view::npos)
        return;
    std::memcpy(g_name, name.data(), name.size());
    g_name[name.size()] = '\0';
    g_dir_fd.store(dir_fd);
}

void forget_at_crash() {
    g_dir_fd.store(-1);
}

void remove_crash_file() {
    const int dir_fd = g_dir_fd.exchange(-1);
    if (dir_fd >= 0) ::unlinkat(dir_fd, g_name, 0);
}

}  // namespace pv::engine
