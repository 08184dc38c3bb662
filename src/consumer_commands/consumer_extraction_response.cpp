#include "consumer_commands/consumer_extraction_response.h"

#include "common/strict_json.h"

namespace pv {

ConsumerExtractionCommandResponse consumer_extraction_failure(std::string sentence) {
    ConsumerExtractionCommandResponse r;
    r.ok = false;
    r.error = std::move(sentence);
    return r;
}

std::string write_consumer_extraction_response(const ConsumerExtractionCommandResponse& r) {
    strict_json::ObjectWriter w;
    w.boolean("ok", r.ok)
        .optional_text("error", r.error)
        .null("sha256")
        .optional_count("message_count", r.message_count)
        .null("manifest")
        .optional_text("bundle_dir", r.bundle_dir)
        .null("zip_path")
        .optional_text("error_kind", r.error_kind)
        .optional_text("diagnostic_bridge_kind", r.diagnostic_bridge_kind)
        .optional_boolean("diagnostic_retryable", r.diagnostic_retryable);
    if (r.diagnostic_source_trace) {
        w.raw("diagnostic_source_trace",
              python_runtime::write_consumer_diagnostic_trace(*r.diagnostic_source_trace));
    }
    // Every text here is either ours or was read from valid JSON.
    return w.finish().value_or("null");
}

}  // namespace pv
