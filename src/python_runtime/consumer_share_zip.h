// The engine packs a delivered export folder into "<folder>.zip" beside it;
// the host checks the reported path and that a non-empty regular file lies
// there.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/engine_leftovers.h"
#include "python_runtime/python_runtime_executor.h"

namespace pv::python_runtime {

struct CreateConsumerShareZipRequest {
    std::string bundle_dir;
    std::string export_folder;
};

struct CreateConsumerShareZipResult {
    std::string zip_path;
};

// `leftovers`, when given, learns the engine child's pid (runner.h).
Result<CreateConsumerShareZipResult, PythonRuntimeBridgeError> create_consumer_share_zip(
    const CreateConsumerShareZipRequest& request, const PythonRuntimeExecutor& executor,
    const std::shared_ptr<EngineLeftovers>& leftovers = nullptr);
Result<CreateConsumerShareZipResult, PythonRuntimeBridgeError> create_consumer_share_zip(
    const CreateConsumerShareZipRequest& request,
    const std::shared_ptr<EngineLeftovers>& leftovers = nullptr);

std::string create_consumer_share_zip_json(const CreateConsumerShareZipResult& result);

}  // namespace pv::python_runtime
