#include "common/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "common/unicode_text.h"

namespace pv::paths {

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string join(std::string_view left, std::string_view right) {
    std::string out(left);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += right;
    return out;
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    if (is_absolute(path)) {
        out.emplace_back("/");
        i = 1;
    }
    bool first = true;
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(i, slash - i);
        if (!part.empty() && (part != "." || (first && out.empty()))) out.push_back(part);
        first = false;
        i = slash + 1;
    }
    return out;
}

bool same_path(std::string_view a, std::string_view b) {
    return components(a) == components(b);
}

std::string normal_form(std::string_view path) {
    std::string out;
    for (auto part : components(path)) {
        if (part == "/") {
            out = "/";
            continue;
        }
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out += part;
    }
    return out;
}

std::optional<std::string> final_name(std::string_view path) {
    auto parts = components(path);
    if (parts.empty()) return std::nullopt;
    std::string_view last = parts.back();
    if (last == "/" || last == ".." || last == ".") return std::nullopt;
    return std::string(last);
}

std::optional<std::string> parent(std::string_view path) {
    auto parts = components(path);
    if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
    parts.pop_back();
    std::string out;
    for (auto part : parts) {
        if (part == "/") {
            out = "/";
            continue;
        }
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out += part;
    }
    return out;
}

Result<std::string, int> canonical(std::string_view path) {
    if (path.empty()) return fail(ENOENT);
    if (unicode_text::has_nul(path)) return fail(EINVAL);
    std::string owned(path);
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(owned.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return fail(errno);
    return std::string(resolved.get());
}

std::string system_temp_dir() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) return tmpdir;
    return "/tmp";
}

Result<std::string, int> canonical_system_temp_dir() {
    auto resolved = canonical(system_temp_dir());
    if (!resolved) return resolved;
    auto kind = inspect_follow(*resolved);
    if (!kind) return fail(kind.error());
    if (*kind != EntryKind::Directory) return fail(ENOTDIR);
    return resolved;
}

namespace {
EntryKind kind_of(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    if (S_ISREG(st.st_mode)) return EntryKind::RegularFile;
    if (S_ISLNK(st.st_mode)) return EntryKind::Symlink;
    return EntryKind::Other;
}

Result<EntryKind, int> inspect(std::string_view path, bool follow) {
    if (unicode_text::has_nul(path)) return fail(EINVAL);
    if (path.empty()) return EntryKind::Missing;
    std::string owned(path);
    struct stat st {};
    int rc = follow ? ::stat(owned.c_str(), &st) : ::lstat(owned.c_str(), &st);
    if (rc != 0) {
        if (errno == ENOENT) return EntryKind::Missing;
        return fail(errno);
    }
    return kind_of(st);
}
}  // namespace

Result<EntryKind, int> inspect_no_follow(std::string_view path) {
    // lstat("link/") and lstat("link/.") look through the link; its own
    // last name is the one to examine.
    if (unicode_text::has_nul(path)) return fail(EINVAL);
    return inspect(normal_form(path), false);
}
Result<EntryKind, int> inspect_follow(std::string_view path) {
    return inspect(path, true);
}

}  // namespace pv::paths
