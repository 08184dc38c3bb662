// Where the installation's account token identifier and bearer credential
// live on Linux: two Secret Service items of one service name per service
// environment, read without unlocking or prompting (see README.md).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pv::updates {

struct AccountCredential {
    std::string token_id;
    std::string bearer_credential;
};

inline constexpr const char* kAccountProductionService = "co.palvatrenook.vandrel.account.v1";
inline constexpr const char* kAccountStagingService = "co.palvatrenook.vandrel.account.staging.v1";
inline constexpr const char* kAccountTokenIdAccount = "token-id";
inline constexpr const char* kAccountBearerCredentialAccount = "bearer-credential";

struct AccountCredentialStoreSettings {
    std::string service;  // the Secret Service attribute "service" of both items
};

// Both items, or nothing when either is missing, empty, locked or unreadable.
std::optional<AccountCredential> lookup_account_credential(
    const AccountCredentialStoreSettings& settings);

}  // namespace pv::updates
