// Puts a release archive (a gzip-compressed tar holding one top-level folder,
// the application bundle) in place of the installed bundle: unpacked into a
// hidden folder beside it, checked, swapped in with one atomic exchange, the
// old bundle removed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pv::updates {

// The folder of the running executable: the installed application bundle.
std::optional<std::string> installed_bundle_dir();

struct ArchiveLimits {
    std::size_t max_unpacked_bytes = std::size_t{4} << 30;
    std::size_t max_entries = 200000;
};

// The failure text is for tests; the command maps every failure to one code.
// Before the exchange nothing of the installed bundle changes.
Status<std::string> install_release_archive(std::string_view archive_bytes,
                                            const std::string& bundle_dir,
                                            ArchiveLimits limits = {});

// Paths inside a bundle that must be runnable programs.
inline constexpr std::string_view kBundleHostProgram = "palvatrenook";
inline constexpr std::string_view kBundleEngineProgram =
    "resources/palvatrenook-extract-engine/palvatrenook-extract-engine";

}  // namespace pv::updates
