#include <gtest/gtest.h>

#include <functional>

#include "updates/update_feed_settings.h"

namespace pv::updates {
namespace {

using nlohmann::json;

json good_settings() {
    return json{
        {"allowDowngrades", false},
        {"endpoints",
         json::array({"https://downloads.palvatrenook.invalid/vandrel/stable/latest.json"})},
        {"pubkey", "cHVia2V5"},
        {"requireSignedVersion", true}};
}

struct ReadinessCase {
    const char* name;
    std::function<void(json&)> change;
    const char* expected;  // "ready", "not_configured" or a code
};

TEST(UpdateFeedReady, JudgesTheSettingsInOrder) {
    const std::vector<ReadinessCase> cases = {
        {"as configured", [](json&) {}, "ready"},
        {"empty endpoint list", [](json& s) { s["endpoints"] = json::array(); }, "not_configured"},
        {"not an object", [](json& s) { s = json::array(); },
         "update_security_configuration_invalid"},
        {"requireSignedVersion as text", [](json& s) { s["requireSignedVersion"] = "true"; },
         "update_security_configuration_invalid"},
        {"requireSignedVersion false", [](json& s) { s["requireSignedVersion"] = false; },
         "update_security_configuration_invalid"},
        {"requireSignedVersion missing", [](json& s) { s.erase("requireSignedVersion"); },
         "update_security_configuration_invalid"},
        {"allowDowngrades missing", [](json& s) { s.erase("allowDowngrades"); },
         "update_security_configuration_invalid"},
        {"allowDowngrades true", [](json& s) { s["allowDowngrades"] = true; },
         "update_security_configuration_invalid"},
        {"pubkey of blanks", [](json& s) { s["pubkey"] = " \t\n\u00a0"; },
         "update_security_configuration_invalid"},
        {"pubkey a number", [](json& s) { s["pubkey"] = 7; },
         "update_security_configuration_invalid"},
        {"security and endpoints both wrong",
         [](json& s) {
             s["allowDowngrades"] = true;
             s["endpoints"] = "https://x";
         },
         "update_security_configuration_invalid"},
        {"endpoints not a list", [](json& s) { s["endpoints"] = "https://x"; },
         "update_endpoint_configuration_invalid"},
        {"endpoints missing", [](json& s) { s.erase("endpoints"); },
         "update_endpoint_configuration_invalid"},
        {"upper-case scheme", [](json& s) { s["endpoints"] = json::array({"HTTPS://x/y"}); },
         "update_endpoint_configuration_invalid"},
        {"plain http", [](json& s) { s["endpoints"] = json::array({"http://x/y"}); },
         "update_endpoint_configuration_invalid"},
        {"a number among valid endpoints",
         [](json& s) {
             s["endpoints"] = json::array({"https://a/b", 3});
         },
         "update_endpoint_configuration_invalid"},
        {"shorter than 8 bytes", [](json& s) { s["endpoints"] = json::array({"https:/"}); },
         "update_endpoint_configuration_invalid"},
        {"exactly https://", [](json& s) { s["endpoints"] = json::array({"https://"}); }, "ready"},
    };
    for (const auto& c : cases) {
        json settings = good_settings();
        c.change(settings);
        auto result = update_feed_ready(&settings);
        std::string got = !result ? result.error()
                                  : (*result == FeedReadiness::Ready ? "ready" : "not_configured");
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(UpdateFeedReady, MissingSettingsAreASecurityProblemNotNotConfigured) {
    auto result = update_feed_ready(nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "update_security_configuration_invalid");
}

}  // namespace
}  // namespace pv::updates
