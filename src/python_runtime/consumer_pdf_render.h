// The engine renders the conversation PDF of one private stage into a
// temporary file and reports where it is and what the interface needs to
// name it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/engine_leftovers.h"
#include "python_runtime/python_runtime_executor.h"

namespace pv::python_runtime {

struct RenderConsumerPdfRequest {
    std::string bundle_dir;
    std::string order_mode;  // "by_app" or "by_date"
};

struct RenderConsumerPdfResult {
    std::string pdf_path;
    std::string document_id8;
    std::string suggested_copy_name;
    std::string contact_name;
    std::string contact_phone_number;
    std::uint64_t pdf_size_bytes = 0;
};

// Sub-command "render-consumer-pdf". The reported PDF path is checked only
// for form here; its kind and place are checked by each command using it.
// `leftovers`, when given, learns the engine child's pid (runner.h).
Result<RenderConsumerPdfResult, PythonRuntimeBridgeError> render_consumer_pdf(
    const RenderConsumerPdfRequest& request, const PythonRuntimeExecutor& executor,
    const std::shared_ptr<EngineLeftovers>& leftovers = nullptr);
Result<RenderConsumerPdfResult, PythonRuntimeBridgeError> render_consumer_pdf(
    const RenderConsumerPdfRequest& request,
    const std::shared_ptr<EngineLeftovers>& leftovers = nullptr);

}  // namespace pv::python_runtime
