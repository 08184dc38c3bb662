// The engine's bounded record of an extraction's source checks and
// milestones: names, outcomes and durations only, never message content.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/strict_json.h"

namespace pv::python_runtime {

struct ConsumerDiagnosticEvent {
    std::string stage;
    std::string status;
    std::uint64_t elapsed_ms = 0;
};

struct ConsumerDiagnosticTrace {
    std::string schema;
    // Ordered by key, byte-wise; a key the engine repeats keeps its last value.
    std::map<std::string, std::string> source_checks;
    std::vector<ConsumerDiagnosticEvent> history;
    std::optional<std::string> backup_encryption;
};

inline constexpr const char* CONSUMER_DIAGNOSTICS_SCHEMA = "palvatrenook_consumer_diagnostics_v1";

// Strict readers: undefined and repeated keys refused, "elapsed_ms" a count.
Result<ConsumerDiagnosticTrace, std::string> read_consumer_diagnostic_trace(
    const strict_json::Value& value);
// Absent (nullptr) or null gives none.
Result<std::optional<ConsumerDiagnosticTrace>, std::string> read_optional_consumer_diagnostic_trace(
    const strict_json::Value* value);

// The content rules: schema, at most 5 source checks and 24 events, the
// known names and outcomes, elapsed_ms at most 1,000,000,000.
bool validate_consumer_diagnostics(const ConsumerDiagnosticTrace& trace);

// Compact JSON: schema, source_checks (key order), history, and
// backup_encryption only when present.
std::string write_consumer_diagnostic_trace(const ConsumerDiagnosticTrace& trace);

}  // namespace pv::python_runtime
