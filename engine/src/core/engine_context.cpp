#include "core/engine_context.h"

namespace pv::engine {

EngineResult<WorkDir*> EngineContext::work_dir() {
    if (!work_dir_) {
        auto created = WorkDir::create();
        if (!created) return fail(std::move(created).error());
        work_dir_ = std::move(created).value();
    }
    return work_dir_.get();
}

bool EngineContext::finish() {
    if (!work_dir_) return true;
    bool removed = work_dir_->remove();
    work_dir_.reset();
    return removed;
}

}  // namespace pv::engine
