// The consumer extraction's bounded trace: source checks and milestones with
// their durations, never message content. At most 5 checks and 24 events are
// kept; later events are dropped rather than breaking the bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pv::engine {

inline constexpr const char* kDiagnosticsSchema = "palvatrenook_consumer_diagnostics_v1";

class DiagnosticsTrace {
  public:
    using Clock = std::chrono::steady_clock;

    // Check names: source_input_validated, protected_snapshot_verified,
    // attachment_sources_resolved, stage_verified, source_snapshot_cleaned.
    void check(const std::string& name, bool passed);
    // Stage names as the host knows them (source_validation, channel_sms_ios, ...).
    void event(const std::string& stage, bool completed, Clock::time_point started);
    // encrypted, unencrypted, unknown or not_applicable.
    void set_backup_encryption(const std::string& value);

    nlohmann::ordered_json to_json() const;

  private:
    struct Event {
        std::string stage;
        bool completed;
        std::uint64_t elapsed_ms;
    };
    std::map<std::string, bool> checks_;
    std::vector<Event> events_;
    std::optional<std::string> backup_encryption_;
};

// Times one stage and records it when it ends; a stage left without
// complete() counts as failed.
class StageTimer {
  public:
    StageTimer(DiagnosticsTrace& trace, std::string stage)
        : trace_(trace), stage_(std::move(stage)), started_(DiagnosticsTrace::Clock::now()) {}
    ~StageTimer() {
        if (!done_) trace_.event(stage_, false, started_);
    }
    void complete() {
        if (!done_) trace_.event(stage_, true, started_);
        done_ = true;
    }

  private:
    DiagnosticsTrace& trace_;
    std::string stage_;
    DiagnosticsTrace::Clock::time_point started_;
    bool done_ = false;
};

}  // namespace pv::engine
