// The only reply of run_consumer_extraction: the seven keys of
// ExtractionResponse, then error_kind, diagnostic_bridge_kind,
// diagnostic_retryable and, only when there is a trace,
// diagnostic_source_trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "python_runtime/consumer_diagnostics.h"

namespace pv {

struct ConsumerExtractionCommandResponse {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::uint64_t> message_count;
    std::optional<std::string> bundle_dir;
    std::optional<std::string> error_kind;
    std::optional<std::string> diagnostic_bridge_kind;
    std::optional<bool> diagnostic_retryable;
    std::optional<python_runtime::ConsumerDiagnosticTrace> diagnostic_source_trace;
};

// ok false, the sentence, every other key null.
ConsumerExtractionCommandResponse consumer_extraction_failure(std::string sentence);

// Compact JSON in the record's key order (sha256, manifest and zip_path are
// always null).
std::string write_consumer_extraction_response(const ConsumerExtractionCommandResponse& response);

}  // namespace pv
