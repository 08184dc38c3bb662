#include "stage/stage_guard.h"

#include <sys/stat.h>

#include <cstdlib>

#include "core/files.h"
#include "core/utf8.h"
#include "stage/attachment_name.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;

EngineError unsafe(const std::string& why) {
    return request_error("consumer_private_stage_unsafe", "The private stage is unsafe: " + why);
}

bool stage_name_ok(const std::string& name) {
    const std::string prefix = "palvatrenook-consumer-";
    if (name.size() < prefix.size() + 8 || name.size() > prefix.size() + 64) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

}  // namespace

std::string join_path(const std::string& left, const std::string& right) {
    if (!left.empty() && left.back() == '/') return left + right;
    return left + "/" + right;
}

bool is_within(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

EngineResult<fs::path> stage_temp_dir() {
    return canonical_temp_dir();
}

EngineResult<fs::path> checked_consumer_stage(const std::string& dir) {
    if (dir.empty() || dir[0] != '/' || has_nul(dir)) return fail(unsafe("not an absolute path"));
    fs::path path(dir);
    while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
    std::string name = path.filename().string();
    if (!is_valid_utf8(name) || !stage_name_ok(name)) return fail(unsafe("wrong name"));
    if (entry_kind(path) != FileKind::directory) return fail(unsafe("not a directory"));
    auto temp = canonical_temp_dir();
    if (!temp) return fail(std::move(temp).error());
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return fail(unsafe("cannot be resolved"));
    fs::path canonical(resolved);
    std::free(resolved);
    if (canonical.parent_path() != *temp || canonical.filename() != name)
        return fail(unsafe("not directly in the temporary directory"));

    // Only what a stage may hold, each entry of its own kind.
    std::error_code ec;
    for (fs::directory_iterator it(canonical, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        FileKind kind = entry_kind(it->path());
        if (!is_valid_utf8(entry)) return fail(unsafe("unexpected entry"));
        if (entry == "extract.json" || entry == "consumer_stage.json" ||
            entry == kReceiptsFileName) {
            if (kind != FileKind::regular) return fail(unsafe(entry + " is not a file"));
            continue;
        }
        if (entry != "attachments" || kind != FileKind::directory)
            return fail(unsafe("unexpected entry " + entry));
        std::error_code inner;
        for (fs::directory_iterator a(it->path(), inner), aend; !inner && a != aend;
             a.increment(inner)) {
            std::string file = a->path().filename().string();
            // The entry's own type as the listing gives it where it does (no
            // call per file), else as lstat does: a link is no file here.
            std::error_code type_error;
            const bool plain_file = !a->is_symlink(type_error) && !type_error &&
                                    a->is_regular_file(type_error) && !type_error;
            if (!is_staged_attachment_name(file) || !plain_file)
                return fail(unsafe("unexpected attachment entry"));
        }
        if (inner) return fail(unsafe("attachments cannot be listed"));
    }
    if (ec) return fail(unsafe("cannot be listed"));
    return canonical;
}

}  // namespace pv::engine
