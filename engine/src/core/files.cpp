#include "core/files.h"

#include <cstdlib>
#include <system_error>

namespace pv::engine {

namespace fs = std::filesystem;

EngineResult<fs::path> canonical_temp_dir() {
    const char* env = std::getenv("TMPDIR");
    std::string base = (env && env[0] == '/') ? env : "/tmp";
    char* resolved = ::realpath(base.c_str(), nullptr);
    if (!resolved) {
        return fail(internal_error("temporary_directory_unavailable",
                                   "The system temporary directory cannot be resolved."));
    }
    fs::path result(resolved);
    std::free(resolved);
    return result;
}

bool remove_tree(const fs::path& path) noexcept {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec && entry_kind(path) == FileKind::missing;
}

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace pv::engine
