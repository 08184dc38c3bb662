// The engine packs a delivered export folder into "<folder>.zip" beside it;
// the host checks the reported path and that a non-empty regular file lies
// there.
#pragma once

#include <string>

#include "common/result.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/python_runtime_executor.h"

namespace pv::python_runtime {

struct CreateConsumerShareZipRequest {
    std::string bundle_dir;
    std::string export_folder;
};

struct CreateConsumerShareZipResult {
    std::string zip_path;
};

Result<CreateConsumerShareZipResult, PythonRuntimeBridgeError> create_consumer_share_zip(
    const CreateConsumerShareZipRequest& request, const PythonRuntimeExecutor& executor);
Result<CreateConsumerShareZipResult, PythonRuntimeBridgeError> create_consumer_share_zip(
    const CreateConsumerShareZipRequest& request);

std::string create_consumer_share_zip_json(const CreateConsumerShareZipResult& result);

}  // namespace pv::python_runtime
