// The updater facility: built from the update feed settings, it asks the feed
// for a newer release, downloads the release archive, verifies its minisign
// signature and signed version, and installs it in place of the bundle.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updates/release_manifest.h"
#include "updates/semantic_version.h"
#include "updates/update_feed_settings.h"

namespace pv::updates {

struct AvailableUpdate {
    std::string version;  // canonical semantic-version text
    ReleaseArchive archive;
};

// The release signature's trusted comment must carry "version:" naming the
// release's version (leading "v" characters aside).
bool signed_version_matches(std::string_view trusted_comment, std::string_view release_version);

// Decodes the Base64 public key and signature, and checks `archive` against
// them and the signed version.
Status<std::string> verify_release_archive(std::string_view archive, std::string_view pubkey_base64,
                                           std::string_view signature_base64,
                                           std::string_view release_version);

class Updater {
  public:
    // Fails when the running version or an endpoint cannot be used.
    static Result<Updater, std::string> from_settings(UpdaterSettings settings,
                                                      std::string_view running_version);

    // No update (nullopt), an update, or a failure.
    Result<std::optional<AvailableUpdate>, std::string> check() const;

    // Download, verify, install into `bundle_dir`.
    Status<std::string> download_and_install(const AvailableUpdate& update,
                                             const std::string& bundle_dir) const;

  private:
    Updater(UpdaterSettings settings, SemanticVersion running)
        : settings_(std::move(settings)), running_(std::move(running)) {}
    UpdaterSettings settings_;
    SemanticVersion running_;
};

}  // namespace pv::updates
