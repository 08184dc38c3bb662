// The product-success state that start-up registers: a lock over the
// optional client, the environment's app-data directory and how the
// installation's account credential is found. It is only ever try-locked.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "updates/account_credential_store.h"
#include "updates/product_success_http.h"

namespace pv::updates {

struct ProductSuccessRuntimeState {
    std::string app_data_dir;
    std::optional<ProductSuccessHttpClient> client;
    AccountCredentialStoreSettings account_store;
    // The lookup itself; tests replace it. Defaults to the Secret Service.
    std::function<std::optional<AccountCredential>(const AccountCredentialStoreSettings&)>
        lookup_credential = lookup_account_credential;
};

class ProductSuccessAppState {
  public:
    explicit ProductSuccessAppState(ProductSuccessRuntimeState state) : state_(std::move(state)) {}

    // Runs `body` with the state when the lock is free and usable; false,
    // without running it, when another thread holds the lock or a former
    // holder failed while holding it. A body that throws leaves the state
    // unusable.
    template <typename Body>
    bool try_with(Body&& body) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || poisoned_.load()) return false;
        try {
            body(state_);
        } catch (...) {
            poisoned_.store(true);
            throw;
        }
        return true;
    }

    // Test seams.
    std::mutex& mutex_for_test() { return mutex_; }
    void poison_for_test() { poisoned_.store(true); }

  private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    ProductSuccessRuntimeState state_;
};

// Builds the state for an environment: production or staging endpoint and
// account service name.
std::shared_ptr<ProductSuccessAppState> make_product_success_app_state(bool production,
                                                                       std::string app_data_dir);

}  // namespace pv::updates
