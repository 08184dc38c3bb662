// The "deliver-consumer-export" sub-command. The export folder is built
// under a hidden name beside its final place ("." + stem +
// ".palvatrenook-<hex>.partial"): the PDF copied and read back, the
// attachments put in under their export names (the staged file itself where
// it may be, else a copy) and verified against the stage's hashes, the
// receipts written into the stage. Only then is the folder renamed to its
// final name, never over anything that is there (an engine stopped half way
// leaves no folder under the final name), and it stays there only if the
// destination's name still leads to the folder it was written into (see
// destination_folder.h). After the delivery the stage's extracted messages
// and attachments are removed
// (the receipts, which the share ZIP needs, stay); "private_stage_compacted"
// says whether that removal was complete.
#pragma once

#include <nlohmann/json.hpp>

#include "core/engine_context.h"
#include "core/engine_error.h"

namespace pv::engine {

EngineResult<nlohmann::ordered_json> run_deliver_consumer_export(const nlohmann::json& request,
                                                                 EngineContext& context);

// The delivered PDF's file name as the delivery accepts it (form only).
bool valid_delivery_pdf_name(const std::string& name);

// The temporary PDF as the render wrote it: a regular file named
// "palvatrenook-consumer-<letters, digits, - or _>.pdf" directly in the
// canonical temporary directory. Its canonical path, or a code.
EngineResult<std::string> checked_temp_pdf(const std::string& path);

}  // namespace pv::engine
