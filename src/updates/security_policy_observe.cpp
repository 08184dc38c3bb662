#include "updates/security_policy_observe.h"

#include "common/unicode_text.h"
#include "updates/security_policy_anchor.h"
#include "updates/security_policy_cache.h"

namespace pv::updates {

Result<SecurityPolicyObservation, std::string> observe_macos_local_security_policy(
    const std::string& cache_path, std::string_view public_key, std::string_view running_version) {
    return reconcile_policy_stores(
        security_policy_anchor::load_from_store(public_key),
        [&] { return load_verified_cached_policy(cache_path, public_key); }, running_version);
}

std::string observation_decision_text(const SecurityPolicyObservation& observation) {
    if (!observation.decision) return "None";
    return "Some(" + std::string(security_update_decision_name(*observation.decision)) + ")";
}

std::string observation_line(const Result<SecurityPolicyObservation, std::string>& outcome) {
    if (!outcome) {
        return "Palvatrenook update-policy observation unavailable (not enforced): " +
               outcome.error() + "\n";
    }
    return "Palvatrenook update-policy observation (not enforced): state=" +
           std::string(policy_store_state_name(outcome->state)) +
           ", decision=" + observation_decision_text(*outcome) + "\n";
}

std::string startup_policy_observation_line(const nlohmann::json* updater_settings,
                                            const std::string& app_data_dir,
                                            std::string_view running_version) {
    const nlohmann::json* pubkey = nullptr;
    if (updater_settings != nullptr && updater_settings->is_object()) {
        auto found = updater_settings->find("pubkey");
        if (found != updater_settings->end()) pubkey = &*found;
    }
    if (pubkey == nullptr || !pubkey->is_string() ||
        unicode_text::is_blank(pubkey->get_ref<const std::string&>())) {
        return "Palvatrenook update-policy observation unavailable: packaged trust key missing "
               "(not enforced)\n";
    }
    std::string cache_path = app_data_dir;
    if (cache_path.empty() || cache_path.back() != '/') cache_path += '/';
    cache_path += kSecurityPolicyCacheFileName;
    return observation_line(observe_macos_local_security_policy(
        cache_path, pubkey->get_ref<const std::string&>(), running_version));
}

}  // namespace pv::updates
