#include "updates/update_commands.h"

#include <memory>
#include <mutex>
#include <vector>

#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "updates/bundle_installer.h"
#include "updates/https_client.h"
#include "updates/update_feed_settings.h"
#include "updates/updater.h"

namespace pv::updates {
namespace {

CommandOutcome check_reply(const char* status, const std::string* version) {
    strict_json::ObjectWriter writer;
    writer.text("status", status);
    if (version != nullptr) {
        writer.text("version", *version);
    } else {
        writer.null("version");
    }
    return CommandOutcome::reply(writer.finish().value_or("null"));
}

// A successful installation keeps its permit until the process ends, so no
// operation can start between the exchange and the restart.
void keep_until_exit(InstallationPermit permit) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<InstallationPermit>>* kept =
        new std::vector<std::unique_ptr<InstallationPermit>>();
    std::lock_guard lock(mutex);
    kept->push_back(std::make_unique<InstallationPermit>(std::move(permit)));
}

}  // namespace

CommandOutcome check_palvatrenook_update(app::HostPlatform& platform) {
    const nlohmann::json* settings = platform.facility_settings("updater");
    auto ready = update_feed_ready(settings);
    if (!ready) return CommandOutcome::reject_text(ready.error());
    if (*ready == FeedReadiness::NotConfigured) return check_reply("not_configured", nullptr);
    auto updater_config = updater_settings(settings);
    if (!updater_config) return CommandOutcome::reject_text("update_check_unavailable");
    auto updater = Updater::from_settings(std::move(*updater_config), platform.app_version());
    if (!updater) return CommandOutcome::reject_text("update_check_unavailable");
    auto checked = updater->check();
    if (!checked) return CommandOutcome::reject_text("update_check_failed");
    if (!checked->has_value()) return check_reply("up_to_date", nullptr);
    return check_reply("available", &(*checked)->version);
}

CommandOutcome install_palvatrenook_update(app::HostPlatform& platform,
                                           const std::string& expected_version,
                                           const UpdateInstallGate& gate) {
    auto bundle = installed_bundle_dir();
    return install_palvatrenook_update_into(platform, expected_version, gate,
                                            bundle.value_or(std::string()));
}

CommandOutcome install_palvatrenook_update_into(app::HostPlatform& platform,
                                                const std::string& expected_version,
                                                const UpdateInstallGate& gate,
                                                const std::string& bundle_dir) {
    if (expected_version.empty() || expected_version.size() > 64 ||
        unicode_text::trim_whitespace(expected_version) != expected_version) {
        return CommandOutcome::reject_text("update_version_invalid");
    }
    const nlohmann::json* settings = platform.facility_settings("updater");
    auto ready = update_feed_ready(settings);
    if (!ready) return CommandOutcome::reject_text(ready.error());
    if (*ready == FeedReadiness::NotConfigured) {
        return CommandOutcome::reject_text("update_not_configured");
    }

    auto reserved = gate.try_reserve_installation();
    if (!reserved) {
        switch (reserved.error()) {
            case UpdateGateError::OperationsActive:
                return CommandOutcome::reject_text("update_work_in_progress");
            case UpdateGateError::InstallationReserved:
                return CommandOutcome::reject_text("update_install_in_progress");
            case UpdateGateError::Unavailable:
                break;
        }
        return CommandOutcome::reject_text("update_gate_unavailable");
    }
    // From here on every rejection drops the permit on its way out, freeing
    // the gate for operations and a later installation.
    InstallationPermit permit = std::move(reserved.value());

    auto updater_config = updater_settings(settings);
    if (!updater_config) return CommandOutcome::reject_text("update_check_unavailable");
    auto updater = Updater::from_settings(std::move(*updater_config), platform.app_version());
    if (!updater) return CommandOutcome::reject_text("update_check_unavailable");
    auto checked = updater->check();
    if (!checked) return CommandOutcome::reject_text("update_check_failed");
    if (!checked->has_value()) return CommandOutcome::reject_text("update_not_available");
    const AvailableUpdate& update = **checked;
    if (update.version != expected_version) {
        return CommandOutcome::reject_text("update_version_changed");
    }
    auto url = parse_url(update.archive.url);
    if (!url || url->scheme != "https") {
        return CommandOutcome::reject_text("update_download_url_insecure");
    }
    if (bundle_dir.empty() || !updater->download_and_install(update, bundle_dir)) {
        return CommandOutcome::reject_text("update_install_failed");
    }
    keep_until_exit(std::move(permit));
    platform.restart_after_exit();
    return CommandOutcome::no_answer();
}

}  // namespace pv::updates
