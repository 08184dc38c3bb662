// The engine extracts a conversation into an ordinary bundle folder the
// caller chose (the "extract" sub-command), and reports what it wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/strict_json.h"
#include "python_runtime/bridge_error.h"
#include "python_runtime/python_runtime_executor.h"

namespace pv::python_runtime {

struct ExtractRuntimeRequest {
    std::optional<std::string> backup_path;
    std::vector<std::string> channels;
    std::optional<std::string> contact;
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::string bundle_dir;
    bool include_direct_chats = false;
    bool include_group_chats = false;
    // Written with every object's members in ascending key order.
    std::optional<strict_json::Value> requested_scope;
    std::vector<std::string> whatsapp_android_exports;
};

struct ExtractRuntimeBundleResult {
    std::string bundle_dir;
    std::vector<std::string> bundle_files;
    bool json_files_parse = false;
    std::uint64_t channel_count = 0;
    std::uint64_t conversation_count = 0;
    std::uint64_t message_count = 0;
    std::uint64_t attachment_count = 0;
    std::uint64_t signature_count = 0;
    bool preview_pdf_exists = false;
    bool renderings_json_exists = false;
};

struct ExtractRuntimeResult {
    ExtractRuntimeBundleResult bundle;
    std::uint64_t internal_stdout_line_count = 0;
    std::uint64_t internal_stderr_line_count = 0;
    std::optional<std::string> bundle_zip_path;
    std::optional<bool> bundle_zip_exists;
    std::optional<std::uint64_t> bundle_zip_size_bytes;
};

// The request object as the engine receives it, or none when a text cannot
// be written (not valid UTF-8).
std::optional<std::string> extract_request_json(const ExtractRuntimeRequest& request);

Result<ExtractRuntimeResult, PythonRuntimeBridgeError> extract(
    const ExtractRuntimeRequest& request, const PythonRuntimeExecutor& executor);
Result<ExtractRuntimeResult, PythonRuntimeBridgeError> extract(
    const ExtractRuntimeRequest& request);

}  // namespace pv::python_runtime
