// The policy cache: the file "security-update-policy-v1.json" in the
// app-data directory, holding a policy envelope. Read without following a
// link and without blocking, at most 12,288 bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updates/security_update_policy.h"

namespace pv::updates {

inline constexpr const char* kSecurityPolicyCacheFileName = "security-update-policy-v1.json";

// A verified policy, nothing (no cache file), or a code.
Result<std::optional<VerifiedSecurityUpdatePolicy>, std::string> load_verified_cached_policy(
    const std::string& cache_path, std::string_view public_key);

}  // namespace pv::updates
