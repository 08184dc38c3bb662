#include "updates/update_feed_settings.h"

#include "common/unicode_text.h"

namespace pv::updates {
namespace {

constexpr const char* kSecurityInvalid = "update_security_configuration_invalid";
constexpr const char* kEndpointInvalid = "update_endpoint_configuration_invalid";

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

Result<FeedReadiness, std::string> update_feed_ready(const nlohmann::json* settings) {
    if (settings == nullptr || !settings->is_object()) return fail(std::string(kSecurityInvalid));
    const auto* require_signed = member(*settings, "requireSignedVersion");
    if (require_signed == nullptr || !require_signed->is_boolean() ||
        !require_signed->get<bool>()) {
        return fail(std::string(kSecurityInvalid));
    }
    const auto* downgrades = member(*settings, "allowDowngrades");
    if (downgrades == nullptr || !downgrades->is_boolean() || downgrades->get<bool>()) {
        return fail(std::string(kSecurityInvalid));
    }
    const auto* pubkey = member(*settings, "pubkey");
    if (pubkey == nullptr || !pubkey->is_string() ||
        unicode_text::is_blank(pubkey->get_ref<const std::string&>())) {
        return fail(std::string(kSecurityInvalid));
    }
    const auto* endpoints = member(*settings, "endpoints");
    if (endpoints == nullptr || !endpoints->is_array()) return fail(std::string(kEndpointInvalid));
    for (const auto& item : *endpoints) {
        if (!item.is_string()) return fail(std::string(kEndpointInvalid));
        const auto& text = item.get_ref<const std::string&>();
        if (text.size() < 8 || text.compare(0, 8, "https://") != 0) {
            return fail(std::string(kEndpointInvalid));
        }
    }
    return endpoints->empty() ? FeedReadiness::NotConfigured : FeedReadiness::Ready;
}

Result<UpdaterSettings, std::string> updater_settings(const nlohmann::json* settings) {
    auto ready = update_feed_ready(settings);
    if (!ready) return fail(ready.error());
    if (*ready != FeedReadiness::Ready) return fail(std::string("update_not_configured"));
    UpdaterSettings out;
    for (const auto& item : settings->at("endpoints"))
        out.endpoints.push_back(item.get<std::string>());
    out.pubkey = settings->at("pubkey").get<std::string>();
    return out;
}

}  // namespace pv::updates
