#include "python_runtime/consumer_diagnostics.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pv::python_runtime {

namespace sj = strict_json;

namespace {

constexpr std::array<std::string_view, 5> SOURCE_CHECK_NAMES{
    "source_input_validated", "protected_snapshot_verified", "attachment_sources_resolved",
    "stage_verified", "source_snapshot_cleaned"};

constexpr std::array<std::string_view, 11> STAGE_NAMES{
    "source_validation",    "date_filter_validation", "channel_sms_ios",
    "channel_whatsapp_ios", "channel_sms_android",    "channel_whatsapp_android",
    "snapshot_verify",      "extract_assembly",       "attachment_source_mapping",
    "consumer_staging",     "snapshot_cleanup"};

constexpr std::array<std::string_view, 4> BACKUP_ENCRYPTION_VALUES{"encrypted", "unencrypted",
                                                                   "unknown", "not_applicable"};

constexpr std::size_t MAX_SOURCE_CHECKS = 5;
constexpr std::size_t MAX_EVENTS = 24;
constexpr std::uint64_t MAX_ELAPSED_MS = 1000000000;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

Result<ConsumerDiagnosticEvent, std::string> read_event(const sj::Value& value) {
    auto f = sj::read_record(value, "ConsumerDiagnosticEvent",
                             {{"stage", true}, {"status", true}, {"elapsed_ms", true}});
    if (!f) return fail(std::move(f).error());
    ConsumerDiagnosticEvent event;
    auto stage = sj::read_text(*f, "stage");
    if (!stage) return fail(std::move(stage).error());
    auto status = sj::read_text(*f, "status");
    if (!status) return fail(std::move(status).error());
    auto elapsed = sj::read_count(*f, "elapsed_ms");
    if (!elapsed) return fail(std::move(elapsed).error());
    event.stage = std::move(*stage);
    event.status = std::move(*status);
    event.elapsed_ms = *elapsed;
    return event;
}

}  // namespace

Result<ConsumerDiagnosticTrace, std::string> read_consumer_diagnostic_trace(
    const sj::Value& value) {
    auto f = sj::read_record(value, "ConsumerDiagnosticTrace",
                             {{"schema", true},
                              {"source_checks", true},
                              {"history", true},
                              {"backup_encryption", false}});
    if (!f) return fail(std::move(f).error());
    ConsumerDiagnosticTrace trace;
    auto schema = sj::read_text(*f, "schema");
    if (!schema) return fail(std::move(schema).error());
    trace.schema = std::move(*schema);

    // A map, not a record: a repeated key keeps its last value.
    const sj::Value* checks = f->get("source_checks");
    if (!checks->is_object()) return fail(std::string("source_checks: expected an object"));
    for (const auto& [key, check] : checks->members()) {
        if (!check.is_string()) return fail(std::string("source_checks: expected string values"));
        trace.source_checks[key] = check.as_string();
    }

    const sj::Value* history = f->get("history");
    if (!history->is_array()) return fail(std::string("history: expected an array"));
    for (const auto& item : history->items()) {
        auto event = read_event(item);
        if (!event) return fail(std::move(event).error());
        trace.history.push_back(std::move(*event));
    }

    auto encryption = sj::read_optional_text(*f, "backup_encryption");
    if (!encryption) return fail(std::move(encryption).error());
    trace.backup_encryption = std::move(*encryption);
    return trace;
}

Result<std::optional<ConsumerDiagnosticTrace>, std::string> read_optional_consumer_diagnostic_trace(
    const sj::Value* value) {
    if (!value || value->is_null()) return std::optional<ConsumerDiagnosticTrace>();
    auto trace = read_consumer_diagnostic_trace(*value);
    if (!trace) return fail(std::move(trace).error());
    return std::optional<ConsumerDiagnosticTrace>(std::move(*trace));
}

bool validate_consumer_diagnostics(const ConsumerDiagnosticTrace& trace) {
    if (trace.schema != CONSUMER_DIAGNOSTICS_SCHEMA) return false;
    if (trace.history.size() > MAX_EVENTS) return false;
    if (trace.source_checks.size() > MAX_SOURCE_CHECKS) return false;
    if (trace.backup_encryption && !one_of(BACKUP_ENCRYPTION_VALUES, *trace.backup_encryption)) {
        return false;
    }
    for (const auto& [name, outcome] : trace.source_checks) {
        if (!one_of(SOURCE_CHECK_NAMES, name)) return false;
        if (outcome != "passed" && outcome != "failed") return false;
    }
    for (const auto& event : trace.history) {
        if (!one_of(STAGE_NAMES, event.stage)) return false;
        if (event.status != "completed" && event.status != "failed") return false;
        if (event.elapsed_ms > MAX_ELAPSED_MS) return false;
    }
    return true;
}

std::string write_consumer_diagnostic_trace(const ConsumerDiagnosticTrace& trace) {
    // The texts were read from valid JSON, so they are valid UTF-8.
    std::string out = "{\"schema\":";
    sj::append_string(out, trace.schema);
    out += ",\"source_checks\":{";
    bool first = true;
    for (const auto& [name, outcome] : trace.source_checks) {
        if (!first) out.push_back(',');
        first = false;
        sj::append_string(out, name);
        out.push_back(':');
        sj::append_string(out, outcome);
    }
    out += "},\"history\":[";
    first = true;
    for (const auto& event : trace.history) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"stage\":";
        sj::append_string(out, event.stage);
        out += ",\"status\":";
        sj::append_string(out, event.status);
        out += ",\"elapsed_ms\":" + std::to_string(event.elapsed_ms) + "}";
    }
    out.push_back(']');
    if (trace.backup_encryption) {
        out += ",\"backup_encryption\":";
        sj::append_string(out, *trace.backup_encryption);
    }
    out.push_back('}');
    return out;
}

}  // namespace pv::python_runtime
