#include "core/work_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "core/files.h"

namespace pv::engine {

EngineResult<std::unique_ptr<WorkDir>> WorkDir::create() {
    auto temp = canonical_temp_dir();
    if (!temp) return fail(std::move(temp).error());
    std::string pattern = (*temp / "palvatrenook-engine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail(internal_error("work_directory_unavailable",
                                   "The engine cannot create its private working folder."));
    }
    ::chmod(pattern.c_str(), 0700);
    return std::unique_ptr<WorkDir>(new WorkDir(pattern));
}

WorkDir::~WorkDir() {
    remove();
}

std::filesystem::path WorkDir::fresh_path(const std::string& stem) {
    return path_ / (std::to_string(++counter_) + "-" + stem);
}

bool WorkDir::remove() {
    if (removed_) return true;
    removed_ = remove_tree(path_);
    return removed_;
}

}  // namespace pv::engine
