// The command body of record_product_success_event: at most one best-effort
// event, never a rejection, never a wait on the network.
#pragma once

#include <string>

#include "common/command_outcome.h"
#include "updates/product_success_app_state.h"

namespace pv::updates {

// The fixed version and platform the events carry.
inline constexpr const char* kProductSuccessAppVersion = "0.2.0-beta.1";
inline constexpr const char* kProductSuccessPlatform = "macos";

// Always replies null.
CommandOutcome record_product_success_event(const std::string& event_type,
                                            ProductSuccessAppState& state);

}  // namespace pv::updates
