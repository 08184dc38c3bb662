// The "render-consumer-pdf" sub-command: {"bundle_dir", "order_mode"} in,
// the temporary PDF's path, document id, suggested copy name, the contact
// and the PDF's size out.
#pragma once

#include <nlohmann/json.hpp>

#include "core/engine_context.h"
#include "core/engine_error.h"

namespace pv::engine {

EngineResult<nlohmann::ordered_json> run_render_consumer_pdf(const nlohmann::json& request,
                                                             EngineContext& context);

// "Palvatrenook_<owner>_<last four digits or unknown>_<id>.pdf", a name the
// export-name grammar accepts whatever the contact is called.
std::string suggested_copy_name(const std::string& contact_name, const std::string& phone_number,
                                const std::string& document_id8);

}  // namespace pv::engine
