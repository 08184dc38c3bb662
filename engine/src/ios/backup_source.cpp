#include "ios/backup_source.h"

#include "core/utc_time.h"
#include "core/utf8.h"

namespace pv::engine::ios {

model::SourceDescription describe_source(const IosBackup& backup, const std::string& channel,
                                         const std::string& app) {
    const auto& d = backup.description();
    model::SourceDescription source;
    source.channel = channel;
    source.kind = "iphone_backup";
    source.path = to_valid_utf8(backup.path());
    if (d.device_name) source.device_name = to_valid_utf8(*d.device_name);
    if (d.product_version) source.product_version = to_valid_utf8(*d.product_version);
    source.backup_time_utc_ms = d.backup_time_utc_ms;
    std::string text = app + " in the iPhone backup";
    if (source.device_name) text += " of \"" + *source.device_name + "\"";
    if (source.product_version) text += " (iOS " + *source.product_version + ")";
    if (d.backup_time_utc_ms) text += ", made " + iso_utc_ms(*d.backup_time_utc_ms);
    source.description = text;
    return source;
}

}  // namespace pv::engine::ios
