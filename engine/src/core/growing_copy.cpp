#include "core/growing_copy.h"

#include <system_error>

namespace pv::engine {

std::unique_ptr<GrowingCopy> GrowingCopy::start(
    std::function<EngineResult<std::uint64_t>(const CopyProgress&)> copy) {
    std::unique_ptr<GrowingCopy> growing(new GrowingCopy());
    GrowingCopy* self = growing.get();
    try {
        growing->thread_ = std::thread([self, copy = std::move(copy)] {
            const CopyProgress progress = [self](std::uint64_t copied) {
                std::lock_guard lock(self->mutex_);
                self->started_ = true;
                self->copied_ = copied;
                self->grown_.notify_all();
            };
            auto result = copy(progress);
            std::lock_guard lock(self->mutex_);
            self->result_.emplace(std::move(result));
            self->ended_ = true;
            self->grown_.notify_all();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return growing;
}

GrowingCopy::~GrowingCopy() {
    if (thread_.joinable()) thread_.join();
}

bool GrowingCopy::wait_for(std::uint64_t end) {
    std::unique_lock lock(mutex_);
    grown_.wait(lock, [&] { return ended_ || (started_ && copied_ >= end); });
    return started_ && copied_ >= end && (!ended_ || (result_ && *result_));
}

EngineResult<std::uint64_t> GrowingCopy::finish() {
    if (thread_.joinable()) thread_.join();
    return std::move(*result_);
}

}  // namespace pv::engine
