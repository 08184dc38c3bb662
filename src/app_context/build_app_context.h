// The application context: the configuration, the grants, the embedded
// interface files and the default window icon, assembled once at start-up
// from what the build compiled in.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "desktop/application_context.h"

namespace pv::app_context {

Result<desktop::ApplicationContext, std::string> build_app_context();

// Reads the configuration document; the version and the development page
// address must parse.
Result<desktop::AppConfig, std::string> read_app_config(std::string_view json_text);

// "1.0.6" -> {1, 0, 6}: three decimal parts without leading zeros, as a
// semantic version's core.
Result<desktop::Version, std::string> parse_version(std::string_view text);

}  // namespace pv::app_context
