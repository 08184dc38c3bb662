#include "main/async_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace pv::app {
namespace {

constexpr std::size_t kWorkerThreads = 16;

// Never destroyed: at exit the program must not wait for a task that is
// still talking to the network; running engine children are stopped by the
// exit pass instead.
asio::thread_pool& pool() {
    static auto* instance = new asio::thread_pool(kWorkerThreads);
    return *instance;
}

}  // namespace

void spawn_task(std::function<void()> task) {
    asio::post(pool(), std::move(task));
}

}  // namespace pv::app
