// The engine writes the export folder (the PDF under its final name and an
// "attachments" folder, optionally a ZIP beside it) into the folder the user
// chose; every path it reports must be the one the host derives itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/engine_leftovers.h"
#include "python_runtime/python_runtime_executor.h"

namespace pv::python_runtime {

struct DeliverConsumerExportRequest {
    std::string bundle_dir;
    std::string temp_pdf_path;
    std::string output_parent;
    std::string pdf_filename;
    bool make_zip = false;
};

struct DeliverConsumerExportResult {
    std::string export_folder;
    std::string pdf_path;
    std::string attachments_folder;
    std::optional<std::string> zip_path;
    std::uint64_t attachment_count = 0;
    bool private_stage_compacted = false;
};

// The looser form rule of the delivery operation: a prefix, ".pdf", at most
// 220 bytes of A-Z a-z 0-9 "_" ".".
bool deliverable_pdf_filename(std::string_view name);

// `leftovers`, when given, learns the engine child's pid (runner.h).
Result<DeliverConsumerExportResult, PythonRuntimeBridgeError> deliver_consumer_export(
    const DeliverConsumerExportRequest& request, const PythonRuntimeExecutor& executor,
    const std::shared_ptr<EngineLeftovers>& leftovers = nullptr);
Result<DeliverConsumerExportResult, PythonRuntimeBridgeError> deliver_consumer_export(
    const DeliverConsumerExportRequest& request,
    const std::shared_ptr<EngineLeftovers>& leftovers = nullptr);

// The reply to the interface, keys in their fixed order, "zip_path" always
// written (null when absent).
std::string deliver_consumer_export_json(const DeliverConsumerExportResult& result);

}  // namespace pv::python_runtime
