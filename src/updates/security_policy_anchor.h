// The policy's high-water anchor: a generic-password item of the keychain
// stand-in (the Secret Service) with a fixed service and account, holding a
// policy envelope. Only read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updates/security_update_policy.h"

namespace pv::updates::security_policy_anchor {

inline constexpr const char* kService = "co.palvatrenook.vandrel.security-policy-highwater.v1";
inline constexpr const char* kAccount = "signed-policy";

// What the store answered: the item's data, nothing (no item), or a failure.
using StoreRead = Result<std::optional<std::string>, std::string>;

// The Secret Service item, read without unlocking or prompting.
StoreRead read_store();

// A verified policy, nothing (no anchor), or a code.
Result<std::optional<VerifiedSecurityUpdatePolicy>, std::string> load_from_read(
    const StoreRead& read, std::string_view public_key);

Result<std::optional<VerifiedSecurityUpdatePolicy>, std::string> load_from_store(
    std::string_view public_key);

}  // namespace pv::updates::security_policy_anchor
