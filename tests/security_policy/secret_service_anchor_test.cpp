// Runs under with_secret_service.sh: a private session bus with a fresh,
// unlocked gnome-keyring. The tests run in order; the last one locks the
// keyring.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>

#include "policy_fixtures.h"
#include "updates/account_credential_store.h"
#include "updates/security_policy_anchor.h"
#include "updates/security_policy_observe.h"

namespace pv::updates {
namespace {

// Stores with an extra attribute so that a test can make two items that both
// match the service and account.
const SecretSchema* store_schema() {
    static const SecretSchema schema = {"co.palvatrenook.TestItem",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"copy", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

void store(const std::string& service, const std::string& account, const std::string& secret,
           const std::string& copy = "1") {
    GError* error = nullptr;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                          "application/octet-stream");
    GHashTable* attributes =
        secret_attributes_build(store_schema(), "service", service.c_str(), "account",
                                account.c_str(), "copy", copy.c_str(), nullptr);
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(svc, nullptr);
    const bool ok =
        secret_service_store_sync(svc, store_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                  "test item", value, nullptr, &error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    g_object_unref(svc);
    ASSERT_TRUE(ok) << (error ? error->message : "");
}

void clear(const std::string& service) {
    GError* error = nullptr;
    secret_password_clear_sync(store_schema(), nullptr, &error, "service", service.c_str(),
                               nullptr);
    if (error) g_error_free(error);
}

std::string home_app_data() {
    return std::string(std::getenv("HOME")) + "/.local/share/co.palvatrenook.app";
}

class SecretServiceStores : public ::testing::Test {
  protected:
    void SetUp() override {
        clear(security_policy_anchor::kService);
        clear(kAccountProductionService);
        settings_ = {{"pubkey", key_.public_key_base64()}};
    }
    test::SodiumMinisignKey key_;
    nlohmann::json settings_;
};

TEST_F(SecretServiceStores, AnEmptyHomeObservesNoVerifiedPolicy) {
    EXPECT_EQ(startup_policy_observation_line(&settings_, home_app_data(), "1.0.6"),
              "Palvatrenook update-policy observation (not enforced): state=NoVerifiedPolicy, "
              "decision=Some(OfflineAllowed)\n");
}

TEST_F(SecretServiceStores, AStoredAnchorIsKeychainOnly) {
    store(security_policy_anchor::kService, security_policy_anchor::kAccount,
          test::signed_policy_envelope(key_, test::policy_document(9, "Soon", "routine")));
    EXPECT_EQ(startup_policy_observation_line(&settings_, home_app_data(), "1.0.6"),
              "Palvatrenook update-policy observation (not enforced): state=KeychainOnly, "
              "decision=Some(RoutineAvailable)\n");
    // Another account of the same service is not the anchor.
    clear(security_policy_anchor::kService);
    store(security_policy_anchor::kService, "other-account", "x");
    EXPECT_FALSE(security_policy_anchor::read_store().value().has_value());
}

TEST_F(SecretServiceStores, TwoMatchingItemsAreAReadFailure) {
    store(security_policy_anchor::kService, security_policy_anchor::kAccount, "a", "1");
    store(security_policy_anchor::kService, security_policy_anchor::kAccount, "b", "2");
    EXPECT_EQ(startup_policy_observation_line(&settings_, home_app_data(), "1.0.6"),
              "Palvatrenook update-policy observation unavailable (not enforced): "
              "policy_anchor_keychain_read_failed\n");
}

TEST_F(SecretServiceStores, TheAccountCredentialNeedsBothItems) {
    AccountCredentialStoreSettings settings{kAccountProductionService};
    EXPECT_FALSE(lookup_account_credential(settings));
    store(kAccountProductionService, kAccountTokenIdAccount,
          "0b6f0d4e-8c1a-4c57-9d43-5b1c9a7e2f10");
    EXPECT_FALSE(lookup_account_credential(settings));
    store(kAccountProductionService, kAccountBearerCredentialAccount, "secret-token");
    auto credential = lookup_account_credential(settings);
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->token_id, "0b6f0d4e-8c1a-4c57-9d43-5b1c9a7e2f10");
    EXPECT_EQ(credential->bearer_credential, "secret-token");
    EXPECT_FALSE(lookup_account_credential({kAccountStagingService}));
}

// Last: locks the keyring for good.
TEST_F(SecretServiceStores, ALockedKeyringIsAReadFailureWithoutAPrompt) {
    store(security_policy_anchor::kService, security_policy_anchor::kAccount,
          test::signed_policy_envelope(key_, test::policy_document(9)));
    store(kAccountProductionService, kAccountTokenIdAccount,
          "0b6f0d4e-8c1a-4c57-9d43-5b1c9a7e2f10");
    store(kAccountProductionService, kAccountBearerCredentialAccount, "secret-token");
    GError* error = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(svc, nullptr);
    GList* collections = secret_service_get_collections(svc);
    ASSERT_NE(collections, nullptr);
    ASSERT_GE(secret_service_lock_sync(svc, collections, nullptr, nullptr, &error), 1)
        << (error ? error->message : "");
    g_list_free_full(collections, g_object_unref);
    g_object_unref(svc);

    const auto start = std::chrono::steady_clock::now();
    const std::string line = startup_policy_observation_line(&settings_, home_app_data(), "1.0.6");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(line,
              "Palvatrenook update-policy observation unavailable (not enforced): "
              "policy_anchor_keychain_read_failed\n");
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_FALSE(lookup_account_credential({kAccountProductionService}));
}

}  // namespace
}  // namespace pv::updates
