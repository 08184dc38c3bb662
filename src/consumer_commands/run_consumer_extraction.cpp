#include "consumer_commands/run_consumer_extraction.h"

#include "common/paths.h"
#include "common/unicode_text.h"
#include "consumer_commands/consumer_engine_error_codes.h"
#include "consumer_commands/consumer_extraction_response.h"
#include "python_runtime/extract_consumer.h"

namespace pv {

namespace {

namespace rt = python_runtime;

constexpr const char* UPDATE_BLOCKED =
    "Palvatrenook cannot start this operation while an update is being installed.";
constexpr const char* STAGING_FOLDER_REFUSED =
    "Consumer extraction cannot use a selected staging folder.";
constexpr const char* NO_MESSAGE_TYPE = "Choose at least one message type.";
constexpr const char* WHATSAPP_FILES_MISSING = "Add a WhatsApp export file before continuing.";
constexpr const char* WHATSAPP_NOT_SELECTED =
    "WhatsApp exports were provided without selecting WhatsApp.";
constexpr const char* STAGING_FAILED =
    "Conversation extraction finished, but Palvatrenook could not safely account for its "
    "temporary files. Close Palvatrenook and contact support.";
constexpr const char* CLEANUP_FAILED =
    "Palvatrenook could not safely remove its temporary extraction data. Close Palvatrenook and "
    "contact support.";
constexpr const char* VERSION_FAILED =
    "Palvatrenook could not initialise its built-in message reader on this Mac. Close and reopen "
    "Palvatrenook. If this continues, contact Palvatrenook support.";
constexpr const char* NO_MESSAGES = "No messages found for this selection.";
constexpr const char* NO_MESSAGES_CLEANUP_FAILED =
    "No messages matched, and Palvatrenook could not remove its temporary data. Close "
    "Palvatrenook and contact support.";

ConsumerExtractionCommandResponse failure(const char* sentence,
                                          std::optional<std::string> error_kind = std::nullopt) {
    auto r = consumer_extraction_failure(sentence);
    r.error_kind = std::move(error_kind);
    return r;
}

CommandOutcome answer(const ConsumerExtractionCommandResponse& r) {
    return CommandOutcome::reply(write_consumer_extraction_response(r));
}

// The engine step failed: the stage is aborted, and the reply names the
// bridge's kind, and passes on the engine's code, trace and retry hint when
// the engine reported the failure itself. A stage that could not be removed
// outweighs what went wrong in the engine: the user must be told to stop.
// A failed version handshake gets its own sentence, since retrying the
// selection cannot help.
ConsumerExtractionCommandResponse engine_failure(const rt::PythonRuntimeBridgeError& e,
                                                 ConsumerWorkspaceRegistry& workspaces,
                                                 const std::string& stage) {
    const bool aborted = workspaces.abort_session(stage).ok();
    const rt::RuntimeError* engine_error = e.runtime_error ? &*e.runtime_error : nullptr;
    ConsumerExtractionCommandResponse r;
    r.ok = false;
    r.diagnostic_bridge_kind = std::string(rt::bridge_error_code(e.kind));
    if (engine_error && engine_error->consumer_diagnostics) {
        r.diagnostic_source_trace = engine_error->consumer_diagnostics;
    }
    if (!aborted) {
        r.error = CLEANUP_FAILED;
        r.error_kind = "staging_cleanup_failed";
        return r;
    }
    if (engine_error && is_consumer_engine_error_code(engine_error->code)) {
        r.error_kind = engine_error->code;
    }
    if (engine_error) r.diagnostic_retryable = engine_error->retryable;
    if (e.command == rt::RuntimeCommand::Version) {
        r.error = VERSION_FAILED;
    } else if (engine_error) {
        r.error = std::string(consumer_engine_error_sentence(engine_error->code));
    } else {
        r.error = std::string(CONSUMER_EXTRACTION_GENERAL_SENTENCE);
    }
    return r;
}

// The engine succeeded: the stage is registered for the later commands
// unless the engine named another folder, and an empty result is discarded
// at once (no later command could use it). The engine's trace goes with
// every one of these replies.
ConsumerExtractionCommandResponse engine_success(const rt::ExtractConsumerRuntimeResult& result,
                                                 ConsumerWorkspaceRegistry& workspaces,
                                                 const std::string& stage) {
    ConsumerExtractionCommandResponse r;
    const bool same_stage = paths::same_path(result.bundle_dir, stage);
    if (!same_stage || !workspaces.register_session(stage)) {
        r = workspaces.abort_session(stage) ? failure(STAGING_FAILED, "consumer_staging_failed")
                                            : failure(CLEANUP_FAILED, "staging_cleanup_failed");
    } else if (result.message_count == 0) {
        r = workspaces.discard(stage)
                ? failure(NO_MESSAGES, "no_messages")
                : failure(NO_MESSAGES_CLEANUP_FAILED, "staging_cleanup_failed");
    } else {
        r.ok = true;
        r.message_count = result.message_count;
        r.bundle_dir = result.bundle_dir;
    }
    r.diagnostic_source_trace = result.consumer_diagnostics;
    return r;
}

}  // namespace

CommandOutcome run_consumer_extraction(ExtractionRequest request,
                                       ConsumerWorkspaceRegistry& workspaces,
                                       const UpdateInstallGate& gate) {
    return run_consumer_extraction(std::move(request), workspaces, gate, rt::production_executor());
}

CommandOutcome run_consumer_extraction(ExtractionRequest request,
                                       ConsumerWorkspaceRegistry& workspaces,
                                       const UpdateInstallGate& gate,
                                       const rt::PythonRuntimeExecutor& executor) {
    // The permit is held until this function returns, on every path, so an
    // update cannot replace the engine while it runs.
    auto permit = gate.try_begin_operation();
    if (!permit) return answer(failure(UPDATE_BLOCKED, "update_operation_blocked"));

    // What the host decides itself, before any file work, each with the
    // sentence the page shows. The bridge refuses an export list that does
    // not match the channels again, as a request it will not send; by then
    // the user would only see the general sentence.
    if (request.bundle_dir && !unicode_text::is_blank(*request.bundle_dir)) {
        return answer(failure(STAGING_FOLDER_REFUSED));
    }
    std::vector<std::string> channels = selected_channels(request.channels);
    if (channels.empty()) return answer(failure(NO_MESSAGE_TYPE));
    const bool has_exports = !request.whatsapp_android_exports.empty();
    if (request.channels.whatsapp_android_export && !has_exports) {
        return answer(failure(WHATSAPP_FILES_MISSING));
    }
    if (!request.channels.whatsapp_android_export && has_exports) {
        return answer(failure(WHATSAPP_NOT_SELECTED));
    }

    // The engine's own request: its channel list and WhatsApp-on-iPhone
    // flags stand for the interface's five message-type flags.
    rt::ExtractConsumerRuntimeRequest engine_request;
    engine_request.backup_path = std::move(request.backup_path);
    engine_request.channels = std::move(channels);
    engine_request.contact = std::move(request.contact);
    engine_request.start = std::move(request.start_date);
    engine_request.end = std::move(request.end_date);
    engine_request.include_direct_chats = request.channels.whatsapp_ios_direct;
    engine_request.include_group_chats = request.channels.whatsapp_ios_group;
    engine_request.requested_scope = std::move(request.requested_scope);
    engine_request.whatsapp_android_exports = std::move(request.whatsapp_android_exports);
    engine_request.whatsapp_android_export_tz = std::move(request.whatsapp_android_export_tz);
    engine_request.whatsapp_android_self_names = std::move(request.whatsapp_android_self_names);

    // A fresh private stage; its path goes to the engine as JSON text, so a
    // path that is not UTF-8 cannot be sent and the stage is given up.
    auto stage = workspaces.begin_session();
    if (!stage) return answer(failure(STAGING_FAILED, "consumer_staging_failed"));
    if (!unicode_text::is_valid_utf8(*stage)) {
        (void)workspaces.abort_session(*stage);
        return answer(failure(CLEANUP_FAILED, "staging_cleanup_failed"));
    }
    engine_request.workspace_dir = *stage;

    // The engine, for as long as it takes; no registry lock is held
    // meanwhile, so other commands can use their own stages.
    auto extracted = rt::extract_consumer(std::move(engine_request), executor);
    if (!extracted) return answer(engine_failure(extracted.error(), workspaces, *stage));
    return answer(engine_success(*extracted, workspaces, *stage));
}

}  // namespace pv
