#include "consumer_commands/extraction_request.h"

namespace pv {

namespace sj = strict_json;

namespace {

Result<ChannelSelection, std::string> read_channel_selection(const sj::Value& value) {
    auto f = sj::read_record(value, "ChannelSelection",
                             {{"sms_ios", true},
                              {"sms_android", true},
                              {"whatsapp_ios_direct", true},
                              {"whatsapp_ios_group", true},
                              {"whatsapp_android_export", true}},
                             sj::UnknownKeys::Ignore);
    if (!f) return fail(std::move(f).error());
    ChannelSelection c;
    for (auto [key, field] :
         {std::pair{"sms_ios", &c.sms_ios}, std::pair{"sms_android", &c.sms_android},
          std::pair{"whatsapp_ios_direct", &c.whatsapp_ios_direct},
          std::pair{"whatsapp_ios_group", &c.whatsapp_ios_group},
          std::pair{"whatsapp_android_export", &c.whatsapp_android_export}}) {
        auto flag = sj::read_boolean(*f, key);
        if (!flag) return fail("channels: " + std::move(flag).error());
        *field = *flag;
    }
    return c;
}

}  // namespace

Result<ExtractionRequest, std::string> read_extraction_request(const sj::Value& value) {
    auto f = sj::read_record(value, "ExtractionRequest",
                             {{"backup_path", false},
                              {"contact", false},
                              {"start_date", false},
                              {"end_date", false},
                              {"bundle_dir", false},
                              {"channels", true},
                              {"requested_scope", false},
                              {"whatsapp_android_exports", false},
                              {"whatsapp_android_export_tz", false},
                              {"whatsapp_android_self_names", false}},
                             sj::UnknownKeys::Ignore);
    if (!f) return fail(std::move(f).error());
    ExtractionRequest r;
    for (auto [key, field] :
         {std::pair{"backup_path", &r.backup_path}, std::pair{"contact", &r.contact},
          std::pair{"start_date", &r.start_date}, std::pair{"end_date", &r.end_date},
          std::pair{"bundle_dir", &r.bundle_dir},
          std::pair{"whatsapp_android_export_tz", &r.whatsapp_android_export_tz}}) {
        auto text = sj::read_optional_text(*f, key);
        if (!text) return fail(std::move(text).error());
        *field = std::move(*text);
    }

    const sj::Value* channels = f->get("channels");
    if (channels->is_null()) return fail(std::string("key \"channels\": expected an object"));
    auto selection = read_channel_selection(*channels);
    if (!selection) return fail(std::move(selection).error());
    r.channels = *selection;

    if (const sj::Value* scope = f->get("requested_scope", true)) r.requested_scope = *scope;

    if (const sj::Value* exports = f->get("whatsapp_android_exports")) {
        if (!exports->is_array()) {
            return fail(
                std::string("key \"whatsapp_android_exports\": expected an array of strings"));
        }
        for (const auto& item : exports->items()) {
            if (!item.is_string()) {
                return fail(
                    std::string("key \"whatsapp_android_exports\": expected an array of strings"));
            }
            r.whatsapp_android_exports.push_back(item.as_string());
        }
    }

    if (const sj::Value* names = f->get("whatsapp_android_self_names", true)) {
        const std::string problem =
            "key \"whatsapp_android_self_names\": expected an array of strings and nulls, or null";
        if (!names->is_array()) return fail(problem);
        std::vector<std::optional<std::string>> list;
        for (const auto& item : names->items()) {
            if (item.is_null()) {
                list.emplace_back();
            } else if (item.is_string()) {
                list.emplace_back(item.as_string());
            } else {
                return fail(problem);
            }
        }
        r.whatsapp_android_self_names = std::move(list);
    }
    return r;
}

Result<ExtractionRequest, std::string> read_extraction_request_text(std::string_view json_text) {
    auto value = sj::parse(json_text);
    if (!value) return fail(std::move(value).error());
    return read_extraction_request(*value);
}

std::vector<std::string> selected_channels(const ChannelSelection& c) {
    std::vector<std::string> out;
    if (c.sms_ios) out.emplace_back("sms_ios");
    if (c.sms_android) out.emplace_back("sms_android");
    if (c.whatsapp_ios_direct || c.whatsapp_ios_group) out.emplace_back("whatsapp_ios");
    if (c.whatsapp_android_export) out.emplace_back("whatsapp_android");
    return out;
}

}  // namespace pv
