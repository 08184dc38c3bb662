// "extract.json": the whole extraction in one document (schema
// "palvatrenook_extract_v1", described in engine/README.md).
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "model/message_model.h"

namespace pv::engine::model {

inline constexpr const char* kExtractSchema = "palvatrenook_extract_v1";

struct ExtractCounts {
    std::uint64_t channel_count = 0;
    std::uint64_t conversation_count = 0;
    std::uint64_t message_count = 0;
    std::uint64_t attachment_count = 0;
    std::uint64_t missing_attachment_count = 0;
};

struct ExtractDocument {
    // What was asked for: person, days, channels, flags, the interface's scope.
    nlohmann::ordered_json selection;
    std::vector<ChannelExtract> channels;
};

ExtractCounts count(const ExtractDocument& document);

// Writes the document's JSON text piece by piece to sink; false when the sink
// failed.
bool write_json(const ExtractDocument& document, std::int64_t generated_utc_ms,
                const std::function<bool(std::string_view)>& sink);

}  // namespace pv::engine::model
