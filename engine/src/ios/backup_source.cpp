#include "ios/backup_source.h"

#include "core/utf8.h"
#include "render/display_text.h"

namespace pv::engine::ios {

std::string cut_texts_note(std::uint64_t count) {
    return render::plural(count, "message text", "message texts") +
           " longer than any real message, kept up to its first " +
           std::to_string(kMaxMessageTextBytes >> 20) + " MiB";
}

std::string notes_text(const std::vector<std::string>& notes) {
    std::string text;
    for (std::size_t i = 0; i < notes.size(); ++i) text += (i == 0 ? " (" : "; ") + notes[i];
    if (!notes.empty()) text += ")";
    return text;
}

model::SourceDescription describe_source(const IosBackup& backup, const std::string& channel,
                                         const std::string& app,
                                         const std::vector<std::string>& notes) {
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
    // Written as the first page writes every date.
    if (d.backup_time_utc_ms) text += ", made " + render::utc_date_time(*d.backup_time_utc_ms);
    std::vector<std::string> all = backup.snapshot_notes();
    all.insert(all.end(), notes.begin(), notes.end());
    source.description = text + notes_text(all);
    return source;
}

}  // namespace pv::engine::ios
