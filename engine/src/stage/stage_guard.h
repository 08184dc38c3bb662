// The engine's own check of a private stage it is asked to read: whatever
// the host checked before, a stage is used only when it is a real directory
// named "palvatrenook-consumer-..." directly in the canonical temporary
// directory and holds nothing but what a stage may hold.
#pragma once

#include <filesystem>
#include <string>

#include "core/engine_error.h"

namespace pv::engine {

inline constexpr const char* kReceiptsFileName = "consumer_receipts.json";

// The stage's canonical path, or "consumer_private_stage_unsafe".
EngineResult<std::filesystem::path> checked_consumer_stage(const std::string& dir);

// TMPDIR (absolute) else /tmp, canonical, joined the way the host joins.
EngineResult<std::filesystem::path> stage_temp_dir();

// "a/b" joined with "c": one "/" between, none added after a trailing "/".
std::string join_path(const std::string& left, const std::string& right);

// Whether a canonical path is base itself or lies below it, by components.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace pv::engine
