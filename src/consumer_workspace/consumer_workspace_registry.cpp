#include "consumer_workspace/consumer_workspace_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/paths.h"
#include "common/unicode_text.h"
#include "consumer_workspace/host_record.h"
#include "consumer_workspace/stage_directory.h"

namespace pv {

namespace {

using Code = WorkspaceCode;

constexpr std::string_view STAGE_PREFIX = "palvatrenook-consumer-";
constexpr std::size_t SESSION_NAME_LENGTH = 54;

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool is_loose_stage_name(std::string_view name) {
    if (name.size() < 30 || name.size() > 86 || !starts_with(name, STAGE_PREFIX)) return false;
    for (char c : name.substr(STAGE_PREFIX.size())) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

bool is_session_name(std::string_view name) {
    if (name.size() != SESSION_NAME_LENGTH || !starts_with(name, STAGE_PREFIX)) return false;
    for (char c : name.substr(STAGE_PREFIX.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Both JSON files of a finished extraction: regular files, not links.
bool has_stage_files(const std::string& root) {
    for (const char* file : {"extract.json", "consumer_stage.json"}) {
        std::string path = paths::join(root, file);
        auto followed = paths::inspect_follow(path);
        auto own = paths::inspect_no_follow(path);
        if (!followed || *followed != paths::EntryKind::RegularFile) return false;
        if (!own || *own == paths::EntryKind::Symlink) return false;
    }
    return true;
}

// The host record's marker of a stage: "stage-" and the stage's 32 digits,
// so that a start after a crash can take the stage away.
std::string stage_marker(std::string_view stage_path) {
    auto name = paths::final_name(stage_path);
    if (!name || name->size() <= STAGE_PREFIX.size()) return {};
    return "stage-" + name->substr(STAGE_PREFIX.size());
}

void forget_stage(std::string_view stage_path) {
    if (auto* record = host_record::current()) record->remove(stage_marker(stage_path));
}

}  // namespace

Result<std::string, WorkspaceCode> expected_root(std::string_view path) {
    if (unicode_text::has_nul(path) || !paths::is_absolute(path)) return fail(Code::Unsafe);
    auto name = paths::final_name(path);
    if (!name || !unicode_text::is_valid_utf8(*name) || !is_loose_stage_name(*name)) {
        return fail(Code::Unsafe);
    }
    auto temp = paths::canonical_system_temp_dir();
    if (!temp) return fail(Code::Unsafe);
    auto parent = paths::parent(path);
    if (!parent || parent->empty()) return fail(Code::Unsafe);
    auto canonical_parent = paths::canonical(*parent);
    if (!canonical_parent || !paths::same_path(*canonical_parent, *temp)) return fail(Code::Unsafe);
    return paths::join(*temp, *name);
}

Result<std::string, WorkspaceCode> safe_root(std::string_view path) {
    auto expected = expected_root(path);
    if (!expected) return expected;
    auto kind = paths::inspect_no_follow(path);
    if (!kind || *kind != paths::EntryKind::Directory) return fail(Code::Unsafe);
    auto canonical = paths::canonical(path);
    if (!canonical || !paths::same_path(*canonical, *expected)) return fail(Code::Unsafe);
    return std::move(canonical).value();
}

Result<std::string, WorkspaceCode> safe_session_root(std::string_view path) {
    auto root = safe_root(path);
    if (!root) return root;
    auto name = paths::final_name(*root);
    if (!name || !unicode_text::is_valid_utf8(*name) || !is_session_name(*name)) {
        return fail(Code::Unsafe);
    }
    return root;
}

Status<WorkspaceCode> safe_owned_contents(std::string_view directory) {
    return stage_directory::check_contents(directory);
}

bool is_private_session_workspace(std::string_view path) {
    return safe_session_root(path).ok();
}

Result<std::string, WorkspaceCode> ConsumerWorkspaceRegistry::begin_session() {
    auto temp = paths::canonical_system_temp_dir();
    if (!temp) return fail(Code::CleanupFailed);
    std::string path =
        paths::join(*temp, std::string(STAGE_PREFIX) + stage_directory::new_session_id());
    // Recorded before it exists, so no crash can leave it unrecorded.
    auto* record = host_record::current();
    if (record && !record->add(stage_marker(path), "")) return fail(Code::CleanupFailed);
    if (::mkdir(path.c_str(), 0700) != 0) {
        forget_stage(path);
        return fail(Code::CleanupFailed);
    }
    // The process umask may take bits away from 0700 but never adds any;
    // set the mode exactly on the directory just made.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fchmod(fd, 0700) != 0) {
        if (fd >= 0) ::close(fd);
        if (::rmdir(path.c_str()) == 0) forget_stage(path);
        return fail(Code::CleanupFailed);
    }
    ::close(fd);
    auto guard = in_progress_lock_.lock();
    if (!guard.usable()) {
        if (::rmdir(path.c_str()) == 0) forget_stage(path);
        return fail(Code::CleanupFailed);
    }
    in_progress_.insert(paths::normal_form(path));
    return path;
}

Status<WorkspaceCode> ConsumerWorkspaceRegistry::register_session(std::string_view path) {
    auto in_progress_guard = in_progress_lock_.lock();
    if (!in_progress_guard.usable()) return fail(Code::CleanupFailed);
    const std::string key = paths::normal_form(path);
    if (!in_progress_.count(key)) return fail(Code::NotOwned);
    auto root = safe_session_root(path);
    if (!root) return fail(root.error());
    if (!has_stage_files(*root)) return fail(Code::Unsafe);
    auto contents = safe_owned_contents(*root);
    if (!contents) return contents;
    {
        auto registered_guard = registered_lock_.lock();
        if (!registered_guard.usable()) return fail(Code::CleanupFailed);
        registered_.insert(paths::normal_form(*root));
    }
    in_progress_.erase(key);
    return Ok{};
}

Status<WorkspaceCode> ConsumerWorkspaceRegistry::abort_session(std::string_view path) {
    auto guard = in_progress_lock_.lock();
    if (!guard.usable()) return fail(Code::CleanupFailed);
    const std::string key = paths::normal_form(path);
    if (!in_progress_.count(key)) return fail(Code::NotOwned);
    auto kind = paths::inspect_no_follow(path);
    if (!kind) return fail(Code::CleanupFailed);
    if (*kind == paths::EntryKind::Missing) {
        in_progress_.erase(key);
        forget_stage(path);
        return Ok{};
    }
    auto root = safe_session_root(path);
    if (!root) return fail(root.error());
    auto removed = stage_directory::check_and_remove(*root);
    if (!removed) return removed;
    in_progress_.erase(key);
    forget_stage(path);
    return Ok{};
}

Status<WorkspaceCode> ConsumerWorkspaceRegistry::discard(std::string_view path) {
    auto expected = expected_root(path);
    if (!expected) return fail(expected.error());
    auto guard = registered_lock_.lock();
    if (!guard.usable()) return fail(Code::CleanupFailed);
    const std::string key = paths::normal_form(*expected);
    if (!registered_.count(key)) return fail(Code::NotOwned);
    auto kind = paths::inspect_no_follow(path);
    if (!kind) return fail(Code::CleanupFailed);
    if (*kind == paths::EntryKind::Missing) {
        registered_.erase(key);
        forget_stage(path);
        return Ok{};
    }
    auto root = safe_root(path);
    if (!root) return fail(root.error());
    auto removed = stage_directory::check_and_remove(*root);
    if (!removed) return removed;
    registered_.erase(key);
    forget_stage(path);
    return Ok{};
}

std::size_t ConsumerWorkspaceRegistry::discard_all() {
    std::vector<std::string> paths;
    {
        auto guard = registered_lock_.lock();
        if (!guard.usable()) return 1;
        paths.assign(registered_.begin(), registered_.end());
    }
    std::size_t failed = 0;
    for (const auto& p : paths) failed += discard(p).ok() ? 0 : 1;
    return failed;
}

std::size_t ConsumerWorkspaceRegistry::abort_all_in_progress() {
    std::vector<std::string> paths;
    {
        auto guard = in_progress_lock_.lock();
        if (!guard.usable()) return 1;
        paths.assign(in_progress_.begin(), in_progress_.end());
    }
    std::size_t failed = 0;
    for (const auto& p : paths) failed += abort_session(p).ok() ? 0 : 1;
    return failed;
}

}  // namespace pv
