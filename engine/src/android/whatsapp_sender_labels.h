// "inspect-whatsapp-android-export": the sender names of one export, so the
// user can say which one is their own.
//
// Request {"path": <absolute path>}; result {"sender_labels": [...]}, the
// distinct senders in the order they first write. The host refuses replies
// over 262,144 bytes, so the list is capped: it ends before the label that
// would take the labels' JSON text past 200,000 bytes, or after 2,000 labels
// (a real chat has far fewer); a label longer than 1,000 bytes is skipped.
#pragma once

#include <nlohmann/json.hpp>

#include "core/engine_error.h"

namespace pv::engine {
class EngineContext;
}

namespace pv::engine::android {

inline constexpr std::size_t kMaxSenderLabels = 2000;
inline constexpr std::size_t kMaxSenderLabelBytes = 1000;
inline constexpr std::size_t kMaxSenderLabelsJsonBytes = 200000;

EngineResult<nlohmann::ordered_json> inspect_whatsapp_android_export(const nlohmann::json& request);

// The sub-command handler.
EngineResult<nlohmann::ordered_json> run_inspect_whatsapp_android_export(
    const nlohmann::json& request, EngineContext& context);

}  // namespace pv::engine::android
