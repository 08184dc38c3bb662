// The request of the engine's "extract-consumer" sub-command, its checks and
// its JSON form (keys in their fixed order, absent values left out).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/strict_json.h"

namespace pv::python_runtime {

struct ExtractConsumerRuntimeRequest {
    std::optional<std::string> backup_path;
    std::vector<std::string> channels;
    std::optional<std::string> contact;
    std::optional<std::string> start;
    std::optional<std::string> end;
    bool include_direct_chats = false;
    bool include_group_chats = false;
    // The interface's value, passed on with the same content.
    std::optional<strict_json::Value> requested_scope;
    std::vector<std::string> whatsapp_android_exports;
    std::optional<std::string> whatsapp_android_export_tz;
    std::optional<std::vector<std::optional<std::string>>> whatsapp_android_self_names;
    std::optional<std::string> workspace_dir;
};

// True when the request may be sent: the channel list, the presence and form
// of the texts, the WhatsApp export fields, and a workspace_dir that names an
// existing private stage.
bool validate_extract_consumer_request(const ExtractConsumerRuntimeRequest& request);

// Compact JSON, no trailing newline; every object inside requested_scope is
// written with its members in ascending key order. None when a text is not
// valid UTF-8.
std::optional<std::string> write_extract_consumer_request(
    const ExtractConsumerRuntimeRequest& request);

}  // namespace pv::python_runtime
