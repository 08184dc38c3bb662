// How the keychain anchor and the cache file agree, and the table that
// turns the two loads into a state and, where due, a decision.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updates/security_update_policy.h"

namespace pv::updates {

enum class PolicyStoreState {
    NoVerifiedPolicy,
    KeychainOnly,
    FileOnlyRequiresKeychain,
    BothAgree,
    KeychainNewer,
    FileNewerRequiresKeychain,
    KeychainWithInvalidFile,
};

std::string_view policy_store_state_name(PolicyStoreState state);

struct SecurityPolicyObservation {
    PolicyStoreState state = PolicyStoreState::NoVerifiedPolicy;
    std::optional<SecurityUpdateDecision> decision;
};

using PolicyLoad = Result<std::optional<VerifiedSecurityUpdatePolicy>, std::string>;

// The cache is consulted only after the anchor loaded; `load_cache` is not
// called when the anchor failed.
template <typename LoadCache>
Result<SecurityPolicyObservation, std::string> reconcile_policy_stores(
    const PolicyLoad& anchor, LoadCache&& load_cache, std::string_view running_version);

// The table itself, for an anchor that loaded.
Result<SecurityPolicyObservation, std::string> reconcile_loaded_policies(
    const std::optional<VerifiedSecurityUpdatePolicy>& anchor, const PolicyLoad& cache,
    std::string_view running_version);

template <typename LoadCache>
Result<SecurityPolicyObservation, std::string> reconcile_policy_stores(
    const PolicyLoad& anchor, LoadCache&& load_cache, std::string_view running_version) {
    if (!anchor) return fail(anchor.error());
    const PolicyLoad cache = load_cache();
    return reconcile_loaded_policies(*anchor, cache, running_version);
}

}  // namespace pv::updates
