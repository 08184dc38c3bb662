// Reads a private stage's extraction back into the engine's model:
// "consumer_stage.json" must say the stage is complete and name the SHA-256
// of "extract.json", which is then read one message at a time (a large
// conversation is never held twice as JSON and as model).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/engine_error.h"
#include "model/extract_document.h"

namespace pv::engine {

struct StagedExtract {
    model::ExtractDocument document;
    std::optional<std::string> contact_name;
    // Whether a source holds the chosen number, not only the request; a
    // stage written before this was recorded said nothing either way.
    bool contact_number_in_source = true;
    std::optional<std::int64_t> generated_utc_ms;
};

// stage: the checked, canonical stage directory.
EngineResult<StagedExtract> read_staged_extract(const std::filesystem::path& stage);

}  // namespace pv::engine
