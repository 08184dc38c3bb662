#include "updates/account_credential_store.h"

#include "updates/secret_service_item.h"

namespace pv::updates {

std::optional<AccountCredential> lookup_account_credential(
    const AccountCredentialStoreSettings& settings) {
    auto token = read_secret_service_item(settings.service, kAccountTokenIdAccount);
    if (!token || !token->has_value() || (*token)->empty()) return std::nullopt;
    auto credential = read_secret_service_item(settings.service, kAccountBearerCredentialAccount);
    if (!credential || !credential->has_value() || (*credential)->empty()) return std::nullopt;
    return AccountCredential{std::move(**token), std::move(**credential)};
}

}  // namespace pv::updates
