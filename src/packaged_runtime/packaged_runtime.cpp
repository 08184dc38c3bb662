#include "packaged_runtime/packaged_runtime.h"

#include <sys/stat.h>

#include <atomic>

#include "common/paths.h"
#include "common/unicode_text.h"

namespace pv {
namespace {

// PACKAGED_RUNTIME_EXECUTABLE: set once, never changed, read without a lock.
std::atomic<const std::string*> PACKAGED_RUNTIME_EXECUTABLE{nullptr};

}  // namespace

std::optional<std::string> packaged_runtime_executable() {
    const std::string* stored = PACKAGED_RUNTIME_EXECUTABLE.load(std::memory_order_acquire);
    if (!stored) return std::nullopt;
    return *stored;
}

Status<std::string> register_runtime_executable(const std::string& executable) {
    if (const std::string* stored = PACKAGED_RUNTIME_EXECUTABLE.load(std::memory_order_acquire)) {
        if (paths::same_path(*stored, executable)) return Ok{};
        return fail(std::string("packaged Vandrel runtime executable was already registered"));
    }
    auto* candidate = new std::string(executable);
    const std::string* expected = nullptr;
    if (!PACKAGED_RUNTIME_EXECUTABLE.compare_exchange_strong(expected, candidate,
                                                             std::memory_order_acq_rel)) {
        delete candidate;
        return fail(std::string("packaged Vandrel runtime executable could not be registered"));
    }
    return Ok{};
}

Result<std::string, std::string> PackagedRuntimeAppState::from_runtime_dir(
    std::string runtime_dir) {
    struct stat info {};
    // The kind counts of what a link leads to: a link to a directory is fine.
    if (unicode_text::has_nul(runtime_dir) || ::stat(runtime_dir.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
        return fail(std::string("packaged Vandrel runtime directory is unavailable"));
    }
    std::string executable = paths::join(runtime_dir, kPackagedRuntimeName);
    if (::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail(std::string("packaged Vandrel runtime executable is unavailable"));
    }
    return executable;
}

}  // namespace pv
