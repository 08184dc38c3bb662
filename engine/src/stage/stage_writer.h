// Writes an extraction into its output folder: the consumer's private stage
// ("extract.json", "consumer_stage.json", "attachments/<sha256>.<ext>") or a
// bundle folder. Attachments are copied in under the SHA-256 of the bytes
// read for the copy (files a reader already wrote into the engine's working
// folder are hashed there and moved, not copied); files are prepared in the
// working folder and moved in, "consumer_stage.json" last. On failure the engine's files are
// taken out again, so the folder never holds a name it may not hold.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/work_dir.h"
#include "model/extract_document.h"
#include "stage/diagnostics_trace.h"

namespace pv::engine {

inline constexpr const char* kConsumerStageSchema = "palvatrenook_consumer_stage_v1";
inline constexpr const char* kStagePrefix = "palvatrenook-consumer-";

enum class OutputKind { consumer_stage, bundle };

struct StageSummary {
    model::ExtractCounts counts;
    std::filesystem::path dir;
    std::filesystem::path extract_json;
    std::filesystem::path stage_json;
    // Names relative to the folder: "extract.json", "attachments/<name>", ...
    std::vector<std::string> files;
};

// The consumer's stage must be an existing directory (not a link) named
// "palvatrenook-consumer-" + 32 lower-case hex digits directly in the
// canonical temporary directory, and empty.
EngineStatus check_consumer_stage(const std::string& dir);

EngineResult<StageSummary> write_stage(const std::string& dir, OutputKind kind,
                                       model::ExtractDocument& document, WorkDir& work,
                                       DiagnosticsTrace& trace);

}  // namespace pv::engine
