#include "updates/updater.h"

#include "updates/bundle_installer.h"
#include "updates/https_client.h"
#include "updates/minisign.h"
#include "updates/standard_base64.h"

namespace pv::updates {
namespace {

// The manifest is small; the archive is held whole in memory because its
// signature is checked over every byte before anything is unpacked.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxArchiveBytes = std::size_t{512} << 20;
// The installation holds the gate for the whole download, so a stalled
// server must not hold it for long.
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kStallSeconds = 30;
constexpr long kManifestTimeoutSeconds = 60;
constexpr int kMaxRedirects = 5;

}  // namespace

bool signed_version_matches(std::string_view comment, std::string_view release_version) {
    size_t start = 0;
    while (start <= comment.size()) {
        size_t end = comment.find('\t', start);
        if (end == std::string_view::npos) end = comment.size();
        std::string_view item = comment.substr(start, end - start);
        start = end + 1;
        if (item.size() < 8 || item.substr(0, 8) != "version:") continue;
        const std::string_view signed_text = item.substr(8);
        auto signed_version = SemanticVersion::parse(without_leading_v(signed_text));
        auto release = SemanticVersion::parse(without_leading_v(release_version));
        if (signed_version && release) return *signed_version == *release;
        return signed_text == release_version;
    }
    return false;
}

Status<std::string> verify_release_archive(std::string_view archive, std::string_view pubkey_base64,
                                           std::string_view signature_base64,
                                           std::string_view release_version) {
    const auto key_text = decode_standard_base64(pubkey_base64);
    if (!key_text) return fail(std::string("pubkey is not Base64"));
    const auto key = parse_minisign_public_key(*key_text);
    if (!key) return fail(std::string("pubkey is not a minisign public key"));
    const auto signature_text = decode_standard_base64(signature_base64);
    if (!signature_text) return fail(std::string("signature is not Base64"));
    const auto signature = parse_minisign_signature(*signature_text);
    if (!signature) return fail(std::string("signature is not a minisign signature"));
    if (!minisign_verify(*key, *signature, archive)) {
        return fail(std::string("signature does not verify"));
    }
    if (!signed_version_matches(signature->trusted_comment, release_version)) {
        return fail(std::string("signature does not name the release's version"));
    }
    return Ok{};
}

Result<Updater, std::string> Updater::from_settings(UpdaterSettings settings,
                                                    std::string_view running_version) {
    auto running = SemanticVersion::parse(running_version);
    if (!running) return fail(std::string("running version is not a semantic version"));
    if (settings.endpoints.empty()) return fail(std::string("no endpoint"));
    for (const auto& endpoint : settings.endpoints) {
        auto parts = parse_url(endpoint);
        // libcurl reads "https:///x" as the host "x"; such an endpoint names no host.
        if (!parts || parts->scheme != "https" || !parts->has_host ||
            endpoint.compare(0, 9, "https:///") == 0) {
            return fail("endpoint is not an https URL: " + endpoint);
        }
    }
    return Updater(std::move(settings), std::move(*running));
}

Result<std::optional<AvailableUpdate>, std::string> Updater::check() const {
    std::string last_failure = "no endpoint answered";
    for (const auto& endpoint : settings_.endpoints) {
        HttpsRequest request;
        request.url = endpoint;
        request.headers = {"Accept: application/json"};
        request.connect_timeout_seconds = kConnectTimeoutSeconds;
        request.total_timeout_seconds = kManifestTimeoutSeconds;
        request.low_speed_seconds = kStallSeconds;
        request.max_body_bytes = kMaxManifestBytes;
        request.max_redirects = kMaxRedirects;
        auto response = https_transfer(request);
        if (!response) {
            last_failure = response.error();
            continue;
        }
        if (response->status == 204) return std::optional<AvailableUpdate>();
        if (response->status < 200 || response->status > 299) {
            last_failure = "feed answered " + std::to_string(response->status);
            continue;
        }
        auto manifest = parse_release_manifest(response->body);
        if (!manifest) return fail(manifest.error());
        // The version decides before the platform lookup: an older release
        // without an entry for this platform is simply no update.
        if (compare(manifest->version, running_) != std::strong_ordering::greater) {
            return std::optional<AvailableUpdate>();
        }
        auto archive = archive_for_running_platform(*manifest);
        if (!archive) return fail(std::string("the release has no archive for this platform"));
        return std::optional<AvailableUpdate>(AvailableUpdate{manifest->version.text(), *archive});
    }
    return fail(last_failure);
}

Status<std::string> Updater::download_and_install(const AvailableUpdate& update,
                                                  const std::string& bundle_dir) const {
    HttpsRequest request;
    request.url = update.archive.url;
    request.headers = {"Accept: application/octet-stream"};
    request.connect_timeout_seconds = kConnectTimeoutSeconds;
    request.low_speed_seconds = kStallSeconds;
    request.max_body_bytes = kMaxArchiveBytes;
    request.max_redirects = kMaxRedirects;
    auto response = https_transfer(request);
    if (!response) return fail(response.error());
    if (response->status < 200 || response->status > 299) {
        return fail("download answered " + std::to_string(response->status));
    }
    auto verified = verify_release_archive(response->body, settings_.pubkey,
                                           update.archive.signature, update.version);
    if (!verified) return verified;
    return install_release_archive(response->body, bundle_dir);
}

}  // namespace pv::updates
