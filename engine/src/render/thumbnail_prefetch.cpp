#include "render/thumbnail_prefetch.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace pv::render {
namespace {

pv::Result<Thumbnail, std::string> decode(const PictureRequest& request) {
    try {
        return load_thumbnail(request.path, request.width_pt, request.height_pt);
    } catch (const std::exception&) {
        // Out of memory on one picture: its place shows a placeholder.
        return pv::fail(std::string("too_large"));
    }
}

}  // namespace

ThumbnailPrefetch::ThumbnailPrefetch(std::vector<PictureRequest> order, unsigned threads,
                                     std::size_t window)
    : order_(std::move(order)), decoded_(order_.size()), window_(std::max<std::size_t>(1, window)) {
    if (order_.empty()) return;
    try {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
        // Whatever workers started carry on; with none, take() decodes.
    }
}

ThumbnailPrefetch::~ThumbnailPrefetch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

unsigned ThumbnailPrefetch::default_threads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, 4u);
}

void ThumbnailPrefetch::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] {
            return stopping_ || next_to_decode_ >= order_.size() ||
                   next_to_decode_ < next_to_take_ + window_;
        });
        if (stopping_ || next_to_decode_ >= order_.size()) return;
        const std::size_t index = next_to_decode_++;
        lock.unlock();
        Decoded result = decode(order_[index]);
        lock.lock();
        decoded_[index] = std::move(result);
        changed_.notify_all();
    }
}

pv::Result<Thumbnail, std::string> ThumbnailPrefetch::take(const PictureRequest& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (workers_.empty() || next_to_take_ >= order_.size() || !(order_[next_to_take_] == request)) {
        lock.unlock();
        return decode(request);
    }
    const std::size_t index = next_to_take_;
    changed_.wait(lock, [&] { return decoded_[index].has_value(); });
    Decoded result = std::move(*decoded_[index]);
    decoded_[index].reset();
    ++next_to_take_;
    lock.unlock();
    changed_.notify_all();
    return result;
}

}  // namespace pv::render
