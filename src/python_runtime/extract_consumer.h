// The bridge operation behind the consumer extraction command: the request
// checks, the engine's version handshake (once per process, under its own
// lock), the "extract-consumer" run into the private stage, and the reply's
// cross-checks against the stage on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "common/strict_json.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/consumer_diagnostics.h"
#include "python_runtime/extract_consumer_request.h"
#include "python_runtime/python_runtime_executor.h"

namespace pv::python_runtime {

struct ExtractConsumerRuntimeResult {
    std::string bundle_dir;
    std::string extract_json_path;
    std::string stage_json_path;
    std::uint64_t channel_count = 0;
    std::uint64_t conversation_count = 0;
    std::uint64_t message_count = 0;
    std::uint64_t attachment_count = 0;
    std::uint64_t signature_count = 0;
    bool bundle_zip_exists = false;
    std::optional<ConsumerDiagnosticTrace> consumer_diagnostics;
};

Result<ExtractConsumerRuntimeResult, std::string> read_extract_consumer_runtime_result(
    const strict_json::Value& value);

// With the packaged engine.
Result<ExtractConsumerRuntimeResult, PythonRuntimeBridgeError> extract_consumer(
    ExtractConsumerRuntimeRequest request);
// With another executor (the protocol tests' fake engine).
Result<ExtractConsumerRuntimeResult, PythonRuntimeBridgeError> extract_consumer(
    ExtractConsumerRuntimeRequest request, const PythonRuntimeExecutor& executor);

#ifdef PV_TEST_HOOKS
// Test seams for the process-wide handshake state.
void reset_runtime_ready_for_test();
void poison_runtime_ready_lock_for_test();
#endif

}  // namespace pv::python_runtime
