#include "stage/diagnostics_trace.h"

#include <algorithm>

namespace pv::engine {

namespace {
constexpr std::size_t kMaxChecks = 5;
constexpr std::size_t kMaxEvents = 24;
constexpr std::uint64_t kMaxElapsedMs = 1'000'000'000;
}  // namespace

void DiagnosticsTrace::check(const std::string& name, bool passed) {
    if (checks_.size() >= kMaxChecks && !checks_.count(name)) return;
    checks_[name] = passed;
}

void DiagnosticsTrace::event(const std::string& stage, bool completed, Clock::time_point started) {
    if (events_.size() >= kMaxEvents) return;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count()));
    events_.push_back({stage, completed, std::min(ms, kMaxElapsedMs)});
}

void DiagnosticsTrace::set_backup_encryption(const std::string& value) {
    backup_encryption_ = value;
}

nlohmann::ordered_json DiagnosticsTrace::to_json() const {
    nlohmann::ordered_json out;
    out["schema"] = kDiagnosticsSchema;
    nlohmann::ordered_json checks = nlohmann::ordered_json::object();
    for (const auto& [name, passed] : checks_) checks[name] = passed ? "passed" : "failed";
    out["source_checks"] = std::move(checks);
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    for (const auto& e : events_) {
        nlohmann::ordered_json event;
        event["stage"] = e.stage;
        event["status"] = e.completed ? "completed" : "failed";
        event["elapsed_ms"] = e.elapsed_ms;
        history.push_back(std::move(event));
    }
    out["history"] = std::move(history);
    if (backup_encryption_) out["backup_encryption"] = *backup_encryption_;
    return out;
}

}  // namespace pv::engine
