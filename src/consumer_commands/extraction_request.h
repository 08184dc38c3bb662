// The selection the interface sends as "request" to run_consumer_extraction
// (and run_extraction), and how its five message-type flags become the
// engine's channel list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/strict_json.h"

namespace pv {

struct ChannelSelection {
    bool sms_ios = false;
    bool sms_android = false;
    bool whatsapp_ios_direct = false;
    bool whatsapp_ios_group = false;
    bool whatsapp_android_export = false;
};

struct ExtractionRequest {
    std::optional<std::string> backup_path;
    std::optional<std::string> contact;
    std::optional<std::string> start_date;
    std::optional<std::string> end_date;
    std::optional<std::string> bundle_dir;
    ChannelSelection channels;
    // Any JSON value, held unchanged; null reads as absent.
    std::optional<strict_json::Value> requested_scope;
    std::vector<std::string> whatsapp_android_exports;
    std::optional<std::string> whatsapp_android_export_tz;
    std::optional<std::vector<std::optional<std::string>>> whatsapp_android_self_names;
};

// Reads the request from its JSON text. Keys it does not define are
// ignored; a key given twice, a missing or null channels, or a value of the
// wrong kind fails with the reader's description of the problem.
Result<ExtractionRequest, std::string> read_extraction_request_text(std::string_view json_text);
Result<ExtractionRequest, std::string> read_extraction_request(const strict_json::Value& value);

// "sms_ios", "sms_android", "whatsapp_ios" (either iPhone WhatsApp flag,
// once), "whatsapp_android", in that order, for the flags that are set.
std::vector<std::string> selected_channels(const ChannelSelection& channels);

}  // namespace pv
