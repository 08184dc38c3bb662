// The request of "extract-consumer" and "extract", read into one form, and the
// selection derived from it that every source reader applies: the person, the
// UTC days, the channels and the two WhatsApp-on-iPhone flags.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "selection/contact_matcher.h"
#include "selection/date_range.h"

namespace pv::engine {

inline constexpr const char* kChannelSmsIos = "sms_ios";
inline constexpr const char* kChannelSmsAndroid = "sms_android";
inline constexpr const char* kChannelWhatsAppIos = "whatsapp_ios";
inline constexpr const char* kChannelWhatsAppAndroid = "whatsapp_android";

struct ConsumerRequest {
    std::optional<std::string> backup_path;
    std::vector<std::string> channels;
    std::string contact;
    std::optional<std::string> start;
    std::optional<std::string> end;
    bool include_direct_chats = true;
    bool include_group_chats = false;
    std::optional<nlohmann::json> requested_scope;
    std::vector<std::string> whatsapp_android_exports;
    std::optional<std::string> whatsapp_android_export_tz;
    std::vector<std::optional<std::string>> whatsapp_android_self_names;
    // "extract-consumer": the private stage; "extract": the bundle folder.
    std::string output_dir;
};

enum class RequestKind { consumer, bundle };

EngineResult<ConsumerRequest> parse_consumer_request(const nlohmann::json& request,
                                                     RequestKind kind);

struct Selection {
    ContactMatcher contact;
    DateRange dates;
    std::vector<std::string> channels;
    bool include_direct_chats = true;
    bool include_group_chats = false;
};

EngineResult<Selection> make_selection(const ConsumerRequest& request);

}  // namespace pv::engine
