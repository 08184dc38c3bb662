// Fixtures for the Android source tests: files written from known content,
// ZIP archives, and one extraction through the real engine executable.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/engine_process.h"

namespace pv::engine::testing {

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// A ZIP of (entry name, bytes), names written exactly as given.
void write_zip(const std::filesystem::path& path,
               const std::vector<std::pair<std::string, std::string>>& entries);

// The smses document around the given records.
std::string sms_backup(const std::string& records);

struct Extraction {
    EngineRun run;
    nlohmann::json extract;  // null unless the run succeeded
};

// Runs extract-consumer into a fresh private stage; request gets the stage
// as workspace_dir and defaults for the keys it leaves out.
Extraction run_extraction(nlohmann::json request, const std::filesystem::path& stage);

// Every message of every conversation of one channel, in order.
std::vector<nlohmann::json> messages_of(const nlohmann::json& extract, const std::string& channel);

// Every file below root, relative names.
std::vector<std::string> files_below(const std::filesystem::path& root);

}  // namespace pv::engine::testing
