// The release manifest that the feed endpoint serves, read strictly: a
// repeated key, invalid UTF-8 or an invalid pub_date make it unreadable;
// keys it does not define are ignored, and an optional key given as null
// counts as absent.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updates/semantic_version.h"

namespace pv::updates {

struct ReleaseArchive {
    std::string url;
    std::string signature;  // Base64 of a minisign signature file
};

struct ReleaseManifest {
    SemanticVersion version;  // leading "v" characters of the feed removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Present when the manifest has platforms; then it alone says where the
    // archive is. Entries lacking a url or a signature are not kept.
    std::optional<std::map<std::string, ReleaseArchive>> platforms;
    std::optional<ReleaseArchive> archive;  // the top-level url and signature
};

Result<ReleaseManifest, std::string> parse_release_manifest(std::string_view body);

// RFC 3339 date and time ("2026-01-31T12:00:00Z", "...+01:00", fractions).
bool is_rfc3339_date_time(std::string_view text);

// This build's platform keys, most specific first: "<os>-<arch>-app", then
// "<os>-<arch>" (on the product's macOS build "darwin-aarch64-app").
const std::array<std::string, 2>& running_platform_keys();

// The archive for the running platform, or none.
std::optional<ReleaseArchive> archive_for_running_platform(const ReleaseManifest& manifest);

}  // namespace pv::updates
