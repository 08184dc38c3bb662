#include "python_runtime/engine_leftovers.h"

#include "common/directory_fd.h"
#include "python_runtime/child_marker.h"

namespace pv::python_runtime {

void remove_now(int dir_fd, const std::string&, const std::string& name) {
    directory_fd::remove_entry_at(dir_fd, name);
}

EngineLeftovers::~EngineLeftovers() = default;

bool EngineLeftovers::made_by_child(const struct stat& st) const {
    const std::int64_t started = started_ns_.load();
    const std::int64_t ended = ended_ns_.load();
    const std::int64_t changed = change_time_ns(st);
    return started > 0 && changed >= started && (ended == 0 || changed <= ended);
}

}  // namespace pv::python_runtime
