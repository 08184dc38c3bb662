#include "consumer_commands/run_extraction.h"

#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "python_runtime/bundle_extraction.h"

namespace pv::consumer_commands {
namespace {

constexpr const char* kUpdateInstalling =
    "Palvatrenook cannot start extraction while an update is being installed.";
constexpr const char* kExportsMissing =
    "WhatsApp export is selected, but no export files were added. Click \u201cAdd WhatsApp "
    "export\u2026\u201d and choose a .txt or .zip file.";
constexpr const char* kNoChannel = "Choose at least one message type.";
constexpr const char* kExtractFailed = "Extract failed.";
constexpr const char* kNoMessages =
    "No messages matched that contact and date range. Try widening the date range or checking "
    "the contact.";

struct ExtractionResponse {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::uint64_t> message_count;
    std::optional<std::string> bundle_dir;
    std::optional<std::string> zip_path;
};

CommandOutcome answer(const ExtractionResponse& r) {
    strict_json::ObjectWriter writer;
    writer.boolean("ok", r.ok)
        .optional_text("error", r.error)
        .null("sha256")
        .optional_count("message_count", r.message_count)
        .null("manifest")
        .optional_text("bundle_dir", r.bundle_dir)
        .optional_text("zip_path", r.zip_path);
    auto text = writer.finish();
    if (!text) {
        // Only a path that is not valid UTF-8 can fail here; bundle paths
        // are written replaced, so this stays a plain failure.
        return CommandOutcome::reply(
            R"({"ok":false,"error":"Extract failed.","sha256":null,"message_count":null,)"
            R"("manifest":null,"bundle_dir":null,"zip_path":null})");
    }
    return CommandOutcome::reply(std::move(*text));
}

ExtractionResponse failure(std::string error, std::optional<std::string> bundle_dir) {
    ExtractionResponse r;
    r.error = std::move(error);
    r.bundle_dir = std::move(bundle_dir);
    return r;
}

// Deletes whatever lies at the bundle folder: a link itself, a directory
// with everything in it (links inside removed, never followed). A regular
// file or another kind of entry there is not ours to delete.
bool clear_bundle_folder(const std::string& folder) {
    const auto present = paths::inspect_follow(folder);
    if (!present || present.value() == paths::EntryKind::Missing) return true;
    const auto kind = paths::inspect_no_follow(folder);
    if (!kind) return false;
    if (kind.value() != paths::EntryKind::Directory && kind.value() != paths::EntryKind::Symlink) {
        return false;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return !ec;
}

}  // namespace

std::string bundle_base_folder(const ExtractionRequest& request) {
    if (request.bundle_dir && !unicode_text::is_blank(*request.bundle_dir)) {
        return *request.bundle_dir;
    }
    if (request.backup_path) {
        const auto parent = paths::parent(*request.backup_path);
        if (parent && !parent->empty()) return paths::join(*parent, "palvatrenook_output");
    }
    return "palvatrenook_output";
}

std::string bundle_folder(const ExtractionRequest& request) {
    return unicode_text::repaired_utf8(
        paths::join(bundle_base_folder(request), "Palvatrenook_bundle"));
}

CommandOutcome run_extraction(const ExtractionRequest& request, const UpdateInstallGate& gate) {
    auto permit = gate.try_begin_operation();
    if (!permit) return answer(failure(kUpdateInstalling, std::nullopt));
    if (request.channels.whatsapp_android_export && request.whatsapp_android_exports.empty()) {
        return answer(failure(kExportsMissing, request.bundle_dir));
    }
    const auto channels = selected_channels(request.channels);
    if (channels.empty()) return answer(failure(kNoChannel, request.bundle_dir));
    const bool only_iphone_sms = channels.size() == 1 && channels.front() == "sms_ios";

    const std::string folder = bundle_folder(request);
    // A NUL would cut the path short for the removal below, which would then
    // delete the folder before it.
    if (unicode_text::has_nul(folder) || !clear_bundle_folder(folder)) {
        return answer(failure(kExtractFailed, folder));
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto made = paths::inspect_follow(folder);
    if (ec || !made || made.value() != paths::EntryKind::Directory) {
        return answer(failure(kExtractFailed, folder));
    }

    python_runtime::ExtractRuntimeRequest runtime_request;
    runtime_request.backup_path = request.backup_path;
    runtime_request.channels = channels;
    runtime_request.contact = request.contact;
    runtime_request.start = request.start_date;
    runtime_request.end = request.end_date;
    runtime_request.bundle_dir = folder;
    runtime_request.include_direct_chats = request.channels.whatsapp_ios_direct;
    runtime_request.include_group_chats = request.channels.whatsapp_ios_group;
    runtime_request.requested_scope = request.requested_scope;
    runtime_request.whatsapp_android_exports = request.whatsapp_android_exports;

    auto extracted = python_runtime::extract(runtime_request);
    if (!extracted) {
        const auto& error = extracted.error();
        const bool exports_required =
            error.runtime_error && error.runtime_error->code == "whatsapp_android_exports_required";
        return answer(failure(exports_required ? kExportsMissing : kExtractFailed, folder));
    }
    const auto& result = extracted.value();
    ExtractionResponse response;
    response.message_count = result.bundle.message_count;
    response.bundle_dir = result.bundle.bundle_dir;
    response.zip_path = result.bundle_zip_path;
    if (result.bundle.message_count == 0 && only_iphone_sms) {
        response.error = kNoMessages;
    } else {
        response.ok = true;
    }
    return answer(response);
}

}  // namespace pv::consumer_commands
