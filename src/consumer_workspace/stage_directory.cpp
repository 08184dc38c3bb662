#include "consumer_workspace/stage_directory.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include "common/directory_fd.h"
#include "common/paths.h"
#include "common/unicode_text.h"

namespace pv::stage_directory {

namespace {

using Code = WorkspaceCode;

// The names in a directory; a directory that cannot be listed cannot be
// checked or cleaned.
Result<std::vector<std::string>, Code> list(int dir_fd) {
    auto listed = directory_fd::names(dir_fd);
    if (!listed) return fail(Code::CleanupFailed);
    return std::move(*listed);
}

// The entry's own type; none when it cannot be read.
std::optional<mode_t> type_of(int dir_fd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st.st_mode & S_IFMT;
}

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
bool is_lower_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// <64 lower-case hex>.<1 to 10 of a-z 0-9>; the first "." at byte 64.
bool is_attachment_name(const std::string& name) {
    std::size_t dot = name.find('.');
    if (dot != 64) return false;
    for (std::size_t i = 0; i < 64; ++i) {
        if (!is_lower_hex(name[i])) return false;
    }
    std::size_t ext = name.size() - 65;
    if (ext < 1 || ext > 10) return false;
    for (std::size_t i = 65; i < name.size(); ++i) {
        if (!is_lower_alnum(name[i])) return false;
    }
    return true;
}

Status<Code> check_attachments(int dir_fd) {
    auto entries = list(dir_fd);
    if (!entries) return fail(entries.error());
    for (const auto& name : *entries) {
        if (!unicode_text::is_valid_utf8(name)) return fail(Code::Unsafe);
        auto type = type_of(dir_fd, name);
        if (!type) return fail(Code::CleanupFailed);
        if (*type != S_IFREG || !is_attachment_name(name)) return fail(Code::Unsafe);
    }
    return Ok{};
}

Status<Code> check_contents_fd(int stage_fd) {
    auto entries = list(stage_fd);
    if (!entries) return fail(entries.error());
    for (const auto& name : *entries) {
        if (!unicode_text::is_valid_utf8(name)) return fail(Code::Unsafe);
        auto type = type_of(stage_fd, name);
        if (!type) return fail(Code::CleanupFailed);
        const bool file_entry = name == "extract.json" || name == "consumer_stage.json" ||
                                name == "consumer_receipts.json";
        if (file_entry) {
            if (*type != S_IFREG) return fail(Code::Unsafe);
            continue;
        }
        if (name != "attachments" || *type != S_IFDIR) return fail(Code::Unsafe);
        directory_fd::DirectoryFd attachments = directory_fd::open_at(stage_fd, "attachments");
        if (!attachments) return fail(Code::CleanupFailed);
        auto checked = check_attachments(attachments.get());
        if (!checked) return checked;
    }
    return Ok{};
}

// Unlinks every non-directory entry; a directory inside is only entered
// when `descend` names it, and only one level deep.
bool remove_level(int dir_fd, const std::function<bool(const std::string&)>& descend) {
    auto entries = list(dir_fd);
    if (!entries) return false;
    bool ok = true;
    for (const auto& name : *entries) {
        auto type = type_of(dir_fd, name);
        if (!type) {
            ok = false;
            continue;
        }
        if (*type != S_IFDIR) {
            ok = ::unlinkat(dir_fd, name.c_str(), 0) == 0 && ok;
            continue;
        }
        if (!descend || !descend(name)) {
            ok = false;
            continue;
        }
        directory_fd::DirectoryFd sub = directory_fd::open_at(dir_fd, name);
        if (!sub) {
            ok = false;
            continue;
        }
        ok = remove_level(sub.get(), nullptr) && ok;
        ok = ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    }
    return ok;
}

}  // namespace

Status<WorkspaceCode> check_contents(std::string_view path) {
    if (unicode_text::has_nul(path)) return fail(Code::Unsafe);
    directory_fd::DirectoryFd stage = directory_fd::open_no_follow(path);
    if (!stage) return fail(Code::CleanupFailed);
    return check_contents_fd(stage.get());
}

Status<WorkspaceCode> check_and_remove(std::string_view root) {
    auto parent = paths::parent(root);
    auto name = paths::final_name(root);
    if (!parent || !name || unicode_text::has_nul(root)) return fail(Code::Unsafe);
    // The parent may be reached through a link (a temporary folder often is);
    // the stage itself never is.
    UniqueFd parent_fd(::open(parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd) return fail(Code::CleanupFailed);
    directory_fd::DirectoryFd stage = directory_fd::open_at(parent_fd.get(), *name);
    if (!stage) return fail(Code::CleanupFailed);
    auto checked = check_contents_fd(stage.get());
    if (!checked) return checked;
    bool removed =
        remove_level(stage.get(), [](const std::string& n) { return n == "attachments"; });
    removed = ::unlinkat(parent_fd.get(), name->c_str(), AT_REMOVEDIR) == 0 && removed;
    if (!removed) return fail(Code::CleanupFailed);
    return Ok{};
}

std::string new_session_id() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
    return out;
}

}  // namespace pv::stage_directory
