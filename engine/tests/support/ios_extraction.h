// extract-consumer on an iPhone backup through the real engine, as the host
// asks for it (the standard person, every chat kind, all days), and what the
// run left in its private stage.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {

struct IosExtraction {
    EngineRun run;
    std::unique_ptr<PrivateStage> stage;
    nlohmann::json extract;  // extract.json; null when the run wrote none

    // Every message of every conversation, in the extract's order.
    std::vector<nlohmann::json> messages() const;
    // The source descriptions, one line each.
    std::string descriptions() const;
};

IosExtraction extract_ios(const std::filesystem::path& backup,
                          const std::vector<std::string>& channels = {"sms_ios"});

}  // namespace pv::engine::testing
