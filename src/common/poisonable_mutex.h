// A mutex that becomes unusable when a holder fails while holding it: a
// guard dropped during stack unwinding marks it, and every later lock
// reports it. std::mutex has no such state, and several rules depend on it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace pv {

class PoisonableMutex {
  public:
    class Guard {
      public:
        explicit Guard(PoisonableMutex& m)
            : mutex_(&m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&&) = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (mutex_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
                mutex_->poisoned_.store(true);
            }
        }
        // False when an earlier holder failed while holding the lock.
        bool usable() const { return !mutex_->poisoned_.load(); }
        void unlock() { lock_.unlock(); }

      private:
        PoisonableMutex* mutex_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Guard lock() { return Guard(*this); }
    bool poisoned() const { return poisoned_.load(); }
    // Test seam: as if a holder had failed.
    void poison_for_test() { poisoned_.store(true); }

  private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

}  // namespace pv
