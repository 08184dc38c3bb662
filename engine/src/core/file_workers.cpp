#include "core/file_workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pv::engine {

void for_each_on_file_workers(std::size_t count, const std::function<bool(std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex error_mutex;
    std::exception_ptr error;
    auto work = [&] {
        while (!stop.load()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                if (!body(i)) stop.store(true);
            } catch (...) {
                std::lock_guard lock(error_mutex);
                if (!error) error = std::current_exception();
                stop.store(true);
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(kFileWorkers, count);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    try {
        for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (...) {
        // No more threads to be had: the ones started and this one finish it.
    }
    work();
    for (std::thread& worker : workers) worker.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace pv::engine
