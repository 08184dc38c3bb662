#include "pipeline/message_budget.h"

#include "model/extract_limits.h"

namespace pv::engine {

namespace {

EngineError too_large(const char* what) {
    return source_error("source_snapshot_too_large",
                        std::string("The messages of this selection hold ") + what +
                            ", more than one PDF can show. Choose fewer days, then try again.");
}

}  // namespace

EngineStatus MessageBudget::take(std::size_t text_bytes) {
    if (++messages_ > model::kMaxExtractMessages)
        return fail(too_large("more than 750,000 messages"));
    text_bytes_ += text_bytes;
    if (text_bytes_ > model::kMaxExtractTextBytes)
        return fail(too_large("more than 64 MB of text"));
    return Ok{};
}

}  // namespace pv::engine
