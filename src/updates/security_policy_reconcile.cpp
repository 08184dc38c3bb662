#include "updates/security_policy_reconcile.h"

namespace pv::updates {
namespace {

Result<SecurityPolicyObservation, std::string> decided(PolicyStoreState state,
                                                       const VerifiedSecurityUpdatePolicy* policy,
                                                       std::string_view running_version) {
    auto decision = decide_security_update(policy, running_version);
    if (!decision) return fail(decision.error());
    return SecurityPolicyObservation{state, *decision};
}

SecurityPolicyObservation undecided(PolicyStoreState state) {
    return {state, std::nullopt};
}

}  // namespace

std::string_view policy_store_state_name(PolicyStoreState state) {
    switch (state) {
        case PolicyStoreState::NoVerifiedPolicy:
            return "NoVerifiedPolicy";
        case PolicyStoreState::KeychainOnly:
            return "KeychainOnly";
        case PolicyStoreState::FileOnlyRequiresKeychain:
            return "FileOnlyRequiresKeychain";
        case PolicyStoreState::BothAgree:
            return "BothAgree";
        case PolicyStoreState::KeychainNewer:
            return "KeychainNewer";
        case PolicyStoreState::FileNewerRequiresKeychain:
            return "FileNewerRequiresKeychain";
        case PolicyStoreState::KeychainWithInvalidFile:
            return "KeychainWithInvalidFile";
    }
    return "NoVerifiedPolicy";
}

Result<SecurityPolicyObservation, std::string> reconcile_loaded_policies(
    const std::optional<VerifiedSecurityUpdatePolicy>& anchor, const PolicyLoad& cache,
    std::string_view running_version) {
    // Only the anchor's policy (or none) is ever decided on: a policy seen
    // only in the cache, or newer there, cannot be trusted on its own.
    if (!anchor) {
        if (!cache) return fail(cache.error());
        if (!cache->has_value()) {
            return decided(PolicyStoreState::NoVerifiedPolicy, nullptr, running_version);
        }
        return undecided(PolicyStoreState::FileOnlyRequiresKeychain);
    }
    if (!cache)
        return decided(PolicyStoreState::KeychainWithInvalidFile, &*anchor, running_version);
    if (!cache->has_value())
        return decided(PolicyStoreState::KeychainOnly, &*anchor, running_version);
    const VerifiedSecurityUpdatePolicy& file = **cache;
    if (anchor->sequence > file.sequence) {
        return decided(PolicyStoreState::KeychainNewer, &*anchor, running_version);
    }
    if (anchor->sequence < file.sequence) {
        return undecided(PolicyStoreState::FileNewerRequiresKeychain);
    }
    if (!same_verified_security_policy(*anchor, file)) {
        return fail(std::string("policy_sources_same_sequence_conflict"));
    }
    return decided(PolicyStoreState::BothAgree, &*anchor, running_version);
}

}  // namespace pv::updates
