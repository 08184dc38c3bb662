#include "ios/message_summary.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "core/utc_time.h"
#include "ios/property_list.h"
#include "ios/typedstream.h"

namespace pv::engine::ios {

std::optional<MessageSummary> read_message_summary(std::string_view plist_bytes) {
    auto plist = PropertyList::parse(plist_bytes);
    if (!plist || !plist->is_dict()) return std::nullopt;
    MessageSummary summary;
    plist_t root = static_cast<plist_t>(plist->root());
    if (plist_t rp = plist_dict_get_item(root, "rp");
        rp && plist_get_node_type(rp) == PLIST_ARRAY) {
        summary.retracted = plist_array_get_size(rp) > 0;
    }
    plist_t ec = plist_dict_get_item(root, "ec");
    if (!ec || plist_get_node_type(ec) != PLIST_DICT) return summary;
    // Parts in index order; each part's versions in the order recorded.
    std::map<long, plist_t> parts;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(ec, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(ec, it, &key, &value);
        if (!key) break;
        parts[std::strtol(key, nullptr, 10)] = value;
        std::free(key);
    }
    std::free(it);
    for (const auto& [index, versions] : parts) {
        if (plist_get_node_type(versions) != PLIST_ARRAY) continue;
        std::uint32_t count = plist_array_get_size(versions);
        for (std::uint32_t i = 0; i < count; ++i) {
            plist_t entry = plist_array_get_item(versions, i);
            if (!entry || plist_get_node_type(entry) != PLIST_DICT) continue;
            SummaryVersion version;
            if (plist_t d = plist_dict_get_item(entry, "d");
                d && plist_get_node_type(d) == PLIST_REAL) {
                double seconds = 0;
                plist_get_real_val(d, &seconds);
                if (std::isfinite(seconds) && std::fabs(seconds) < 1e11) {
                    version.time_utc_ms = static_cast<std::int64_t>(
                        std::llround((seconds + kAppleEpochOffsetSeconds) * 1000.0));
                }
            }
            if (plist_t t = plist_dict_get_item(entry, "t");
                t && plist_get_node_type(t) == PLIST_DATA) {
                char* data = nullptr;
                std::uint64_t length = 0;
                plist_get_data_val(t, &data, &length);
                if (data) {
                    if (auto text = typedstream_text(std::string_view(data, length))) {
                        version.text = text->text;
                    }
                    std::free(data);
                }
            }
            summary.versions.push_back(std::move(version));
        }
    }
    return summary;
}

}  // namespace pv::engine::ios
