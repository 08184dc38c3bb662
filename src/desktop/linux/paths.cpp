#include "desktop/paths.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace pv::desktop {

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

Result<std::string, std::string> executable_path() {
    char buffer[PATH_MAX];
    if (realpath("/proc/self/exe", buffer) == nullptr) {
        return fail(std::string("cannot resolve the executable path: ") + std::strerror(errno));
    }
    return std::string(buffer);
}

Result<std::string, std::string> resource_dir() {
    auto exe = executable_path();
    if (!exe) return fail(exe.error());
    const std::string& path = exe.value();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return fail(std::string("executable path has no parent"));
    return path.substr(0, slash == 0 ? 1 : slash) + (slash == 0 ? "" : "/") + "resources";
}

Result<std::string, std::string> resolve_resource(std::string_view name) {
    if (name.empty() || has_nul(name) || name.front() == '/') {
        return fail(std::string("invalid resource name"));
    }
    std::string_view rest = name;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "..") return fail(std::string("resource name leaves the resource directory"));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    auto dir = resource_dir();
    if (!dir) return fail(dir.error());
    return dir.value() + "/" + std::string(name);
}

std::optional<std::string> app_data_dir(std::string_view identifier) {
    std::string base;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        base = data_home;
    } else if (home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return std::nullopt;
    }
    auto joined = join_path({base, std::string(identifier)});
    return joined;
}

std::optional<std::string> join_path(const std::vector<std::string>& segments) {
    std::string out;
    for (const std::string& segment : segments) {
        if (has_nul(segment)) return std::nullopt;
        if (segment.empty()) continue;
        if (segment.front() == '/') {
            out = segment;
            continue;
        }
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out += segment;
    }
    return out;
}

}  // namespace pv::desktop
