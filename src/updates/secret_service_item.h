// One generic-password item of the Secret Service (the keychain stand-in),
// found by its service and account attributes. The search never unlocks and
// never prompts: a locked item, an unreachable service or more than one
// matching item is a read failure.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace pv::updates {

// The item's secret bytes, nothing when no item matches, or a failure text.
Result<std::optional<std::string>, std::string> read_secret_service_item(
    const std::string& service, const std::string& account);

}  // namespace pv::updates
