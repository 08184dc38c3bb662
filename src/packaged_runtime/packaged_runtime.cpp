#include "packaged_runtime/packaged_runtime.h"

#include <sys/stat.h>

#include <atomic>
#include <vector>

namespace pv {
namespace {

// PACKAGED_RUNTIME_EXECUTABLE: set once, never changed, read without a lock.
std::atomic<const std::string*> PACKAGED_RUNTIME_EXECUTABLE{nullptr};

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    if (!path.empty() && path.front() == '/') parts.emplace_back("/");
    std::string current;
    for (char c : path) {
        if (c == '/') {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

std::optional<std::string> packaged_runtime_executable() {
    const std::string* stored = PACKAGED_RUNTIME_EXECUTABLE.load(std::memory_order_acquire);
    if (!stored) return std::nullopt;
    return *stored;
}

bool same_path_components(const std::string& a, const std::string& b) {
    return components(a) == components(b);
}

Status<std::string> register_runtime_executable(const std::string& executable) {
    if (const std::string* stored = PACKAGED_RUNTIME_EXECUTABLE.load(std::memory_order_acquire)) {
        if (same_path_components(*stored, executable)) return Ok{};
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

Result<std::string, std::string> PackagedRuntimeAppState::from_runtime_dir(std::string runtime_dir) {
    struct stat info {};
    // The kind counts of what a link leads to: a link to a directory is fine.
    if (has_nul(runtime_dir) || ::stat(runtime_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return fail(std::string("packaged Vandrel runtime directory is unavailable"));
    }
    std::string executable = runtime_dir;
    if (executable.empty() || executable.back() != '/') executable.push_back('/');
    executable += kPackagedRuntimeName;
    if (::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail(std::string("packaged Vandrel runtime executable is unavailable"));
    }
    return executable;
}

}  // namespace pv
