// The signed security-update policy: the maker's statement of the newest
// release, the oldest still safe, the urgency and a short message. Pure
// computation: verification, stable versions, the decision for the running
// version and the equality of two verified policies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pv::updates {

enum class SecurityUpdateUrgency { Routine, Important, Critical };

enum class SecurityUpdateDecision {
    OfflineAllowed,
    UpToDate,
    RoutineAvailable,
    ImportantAvailable,
    CriticalRequired,
};

std::string_view security_update_decision_name(SecurityUpdateDecision decision);

struct StableVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    // major.minor.patch of 1 to 32 bytes, no leading zeros, no suffix;
    // failure: "policy_version_invalid".
    static Result<StableVersion, std::string> parse(std::string_view text);

    friend auto operator<=>(const StableVersion&, const StableVersion&) = default;
};

// Only verify_signed_security_policy makes one.
struct VerifiedSecurityUpdatePolicy {
    std::uint8_t schema_version = 0;
    std::uint64_t sequence = 0;
    std::string purpose;
    SecurityUpdateUrgency urgency = SecurityUpdateUrgency::Routine;
    std::string latest_version;
    std::string minimum_safe_version;
    std::string message;
};

// The document's exact bytes, and the Base64 texts of a minisign signature
// file and public-key file. Failure: one of the policy_* codes.
Result<VerifiedSecurityUpdatePolicy, std::string> verify_signed_security_policy(
    std::string_view document, std::string_view signature_base64,
    std::string_view public_key_base64);

Result<SecurityUpdateDecision, std::string> decide_security_update(
    const VerifiedSecurityUpdatePolicy* policy, std::string_view running_version);

bool same_verified_security_policy(const VerifiedSecurityUpdatePolicy& first,
                                   const VerifiedSecurityUpdatePolicy& second);

}  // namespace pv::updates
