// The start-up observation of the security-update policy (production builds
// only): reads the anchor and the cache, reconciles them and yields the one
// line the start-up step prints. Nothing is enforced.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updates/security_policy_reconcile.h"

namespace pv::updates {

Result<SecurityPolicyObservation, std::string> observe_macos_local_security_policy(
    const std::string& cache_path, std::string_view public_key, std::string_view running_version);

// "Some(<name>)" or "None".
std::string observation_decision_text(const SecurityPolicyObservation& observation);

// The line for an observation's outcome, line feed included.
std::string observation_line(const Result<SecurityPolicyObservation, std::string>& outcome);

// The whole start-up observation from the configuration's `updater` settings
// (null when absent): the "packaged trust key missing" line when `pubkey` is
// not a non-blank text, else the outcome line. `app_data_dir` is the
// production app-data directory.
std::string startup_policy_observation_line(const nlohmann::json* updater_settings,
                                            const std::string& app_data_dir,
                                            std::string_view running_version);

}  // namespace pv::updates
