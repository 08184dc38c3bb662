// The update feed settings (the configuration's `updater` object) and the
// program's own test that they are set up securely.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.h"

namespace pv::updates {

enum class FeedReadiness { Ready, NotConfigured };

// Ready, not configured, or "update_security_configuration_invalid" /
// "update_endpoint_configuration_invalid". `settings` is null when the
// configuration has no `updater` entry.
Result<FeedReadiness, std::string> update_feed_ready(const nlohmann::json* settings);

// What the updater needs of settings that passed update_feed_ready.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // exactly as configured
};

// Fails when update_feed_ready would not answer Ready.
Result<UpdaterSettings, std::string> updater_settings(const nlohmann::json* settings);

}  // namespace pv::updates
