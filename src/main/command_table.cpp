#include "main/command_table.h"

#include <nlohmann/json.hpp>

#include "consumer_commands/consumer_delivery_commands.h"
#include "consumer_commands/consumer_pdf_commands.h"
#include "consumer_commands/consumer_pdf_finalize.h"
#include "consumer_commands/open_path_with_default_app.h"
#include "consumer_commands/output_names.h"
#include "consumer_commands/run_consumer_extraction.h"
#include "consumer_commands/run_extraction.h"
#include "consumer_commands/whatsapp_sender_names.h"
#include "consumer_workspace/consumer_workspace_registry.h"
#include "ios_backups/ios_backup_commands.h"
#include "main/service_environment.h"
#include "update_install_gate/update_install_gate.h"
#include "update_install_gate/update_workflow_leases.h"
#include "updates/record_product_success_event.h"
#include "updates/update_commands.h"

namespace pv::app {
namespace {

using nlohmann::ordered_json;

CommandOutcome get_service_environment(CallInput& input) {
    const auto environment = input.state_at<ServiceEnvironment>(0);
    ordered_json info;
    info["environment"] = std::string(service_environment_name(environment));
    info["is_staging"] = environment != ServiceEnvironment::Production;
    if (environment != ServiceEnvironment::Production) info["label"] = "STAGING DEMO";
    return CommandOutcome::reply(info.dump());
}

std::string lease_code(UpdateGateError error) {
    switch (error) {
        case UpdateGateError::OperationsActive:
            return "update_operation_blocked";
        case UpdateGateError::InstallationReserved:
            return "update_installation_reserved";
        case UpdateGateError::Unavailable:
            return "update_gate_unavailable";
    }
    return "update_gate_unavailable";
}

CommandOutcome begin_update_protected_workflow(CallInput& input) {
    auto lease = input.state_at<UpdateWorkflowLeases>(0).begin();
    if (!lease) return CommandOutcome::reject_text(lease_code(lease.error()));
    return CommandOutcome::reply_text(lease.value());
}

CommandOutcome finish_update_protected_workflow(CallInput& input) {
    auto finished = input.state_at<UpdateWorkflowLeases>(0).finish(input.args[0].text);
    if (!finished) return CommandOutcome::reject_text("update_gate_unavailable");
    if (!finished.value()) return CommandOutcome::reject_text("unknown_workflow_lease");
    return CommandOutcome::reply_null();
}

std::vector<CommandRow> build_table() {
    using enum CallStyle;
    const ArgSpec request{"request", ArgType::ExtractionRequest};
    std::vector<CommandRow> rows;
    rows.push_back({"run_extraction",
                    Sync,
                    {request},
                    {state<UpdateInstallGate>("gate")},
                    [](CallInput& input) {
                        return consumer_commands::run_extraction(
                            *input.args[0].request, input.state_at<UpdateInstallGate>(0));
                    }});
    rows.push_back(
        {"detect_ios_backups", Async, {}, {state<UpdateInstallGate>("gate")}, [](CallInput& input) {
             return ios_backups::detect_ios_backups(input.state_at<UpdateInstallGate>(0));
         }});
    rows.push_back({"detect_ios_backups_in_root",
                    Async,
                    {{"root", ArgType::Text}},
                    {state<UpdateInstallGate>("gate")},
                    [](CallInput& input) {
                        return ios_backups::detect_ios_backups_in_root(
                            input.args[0].text, input.state_at<UpdateInstallGate>(0));
                    }});
    rows.push_back({"get_default_ios_backup_dir", Sync, {}, {}, [](CallInput&) {
                        return ios_backups::get_default_ios_backup_dir();
                    }});
    rows.push_back({"inspect_whatsapp_android_export",
                    Async,
                    {{"path", ArgType::Text}},
                    {state<UpdateInstallGate>("gate")},
                    [](CallInput& input) {
                        return consumer_commands::inspect_whatsapp_android_export(
                            input.args[0].text, input.state_at<UpdateInstallGate>(0));
                    }});
    rows.push_back(
        {"run_consumer_extraction",
         Async,
         {request},
         {state<ConsumerWorkspaceRegistry>("workspaces"), state<UpdateInstallGate>("gate")},
         [](CallInput& input) {
             return run_consumer_extraction(std::move(*input.args[0].request),
                                            input.state_at<ConsumerWorkspaceRegistry>(0),
                                            input.state_at<UpdateInstallGate>(1));
         }});
    rows.push_back(
        {"discard_consumer_stage",
         Async,
         {{"bundleDir", ArgType::Text}},
         {state<ConsumerWorkspaceRegistry>("workspaces"), state<UpdateInstallGate>("gate")},
         [](CallInput& input) {
             return consumer_commands::discard_consumer_stage(
                 input.args[0].text, input.state_at<ConsumerWorkspaceRegistry>(0),
                 input.state_at<UpdateInstallGate>(1));
         }});
    rows.push_back({"generate_consumer_pdf",
                    Async,
                    {{"bundleDir", ArgType::Text}, {"orderMode", ArgType::OptionalText}},
                    {state<UpdateInstallGate>("gate")},
                    [](CallInput& input) {
                        return consumer_commands::generate_consumer_pdf(
                            input.args[0].text, input.args[1].option,
                            input.state_at<UpdateInstallGate>(0));
                    }});
    rows.push_back({"discard_consumer_pdf",
                    Async,
                    {{"pdfPath", ArgType::Text}},
                    {state<UpdateInstallGate>("gate")},
                    [](CallInput& input) {
                        return consumer_commands::discard_consumer_pdf(
                            input.args[0].text, input.state_at<UpdateInstallGate>(0));
                    }});
    rows.push_back({"finalize_consumer_pdf",
                    Sync,
                    {{"pdfPath", ArgType::Text},
                     {"destinationPath", ArgType::Text},
                     {"replaceExisting", ArgType::Boolean}},
                    {state<UpdateInstallGate>("gate")},
                    [](CallInput& input) {
                        return consumer_commands::finalize_consumer_pdf(
                            input.args[0].text, input.args[1].text, input.args[2].boolean,
                            input.state_at<UpdateInstallGate>(0));
                    }});
    rows.push_back({"deliver_consumer_export",
                    Async,
                    {{"bundleDir", ArgType::Text},
                     {"pdfPath", ArgType::Text},
                     {"outputParent", ArgType::Text},
                     {"pdfFilename", ArgType::Text},
                     {"makeZip", ArgType::Boolean}},
                    {state<UpdateInstallGate>("gate")},
                    [](CallInput& input) {
                        return consumer_commands::deliver_consumer_export(
                            input.args[0].text, input.args[1].text, input.args[2].text,
                            input.args[3].text, input.args[4].boolean,
                            input.state_at<UpdateInstallGate>(0));
                    }});
    rows.push_back({"create_consumer_share_zip",
                    Async,
                    {{"bundleDir", ArgType::Text}, {"exportFolder", ArgType::Text}},
                    {state<UpdateInstallGate>("gate")},
                    [](CallInput& input) {
                        return consumer_commands::create_consumer_share_zip(
                            input.args[0].text, input.args[1].text,
                            input.state_at<UpdateInstallGate>(0));
                    }});
    rows.push_back({"suggest_output_names",
                    Sync,
                    {{"phoneOwner", ArgType::Text}, {"phoneEnding", ArgType::Text}},
                    {},
                    [](CallInput& input) {
                        return consumer_commands::suggest_output_names(input.args[0].text,
                                                                       input.args[1].text);
                    }});
    rows.push_back(
        {"open_file_with_default_app", Sync, {{"path", ArgType::Text}}, {}, [](CallInput& input) {
             return consumer_commands::open_file_with_default_app(input.args[0].text);
         }});
    rows.push_back({"get_service_environment",
                    Sync,
                    {},
                    {state<ServiceEnvironment>("state")},
                    get_service_environment});
    rows.push_back({"record_product_success_event",
                    Sync,
                    {{"eventType", ArgType::Text}},
                    {state<updates::ProductSuccessAppState>("state")},
                    [](CallInput& input) {
                        return updates::record_product_success_event(
                            input.args[0].text, input.state_at<updates::ProductSuccessAppState>(0));
                    }});
    rows.push_back({"check_palvatrenook_update", Async, {}, {}, [](CallInput& input) {
                        return updates::check_palvatrenook_update(input.platform);
                    }});
    rows.push_back({"install_palvatrenook_update",
                    Async,
                    {{"expectedVersion", ArgType::Text}},
                    {state<UpdateInstallGate>("gate")},
                    [](CallInput& input) {
                        return updates::install_palvatrenook_update(
                            input.platform, input.args[0].text,
                            input.state_at<UpdateInstallGate>(0));
                    }});
    rows.push_back({"begin_update_protected_workflow",
                    Sync,
                    {},
                    {state<UpdateWorkflowLeases>("leases")},
                    begin_update_protected_workflow});
    rows.push_back({"finish_update_protected_workflow",
                    Sync,
                    {{"leaseId", ArgType::Text}},
                    {state<UpdateWorkflowLeases>("leases")},
                    finish_update_protected_workflow});
    return rows;
}

}  // namespace

std::span<const CommandRow> command_table() {
    static const std::vector<CommandRow> rows = build_table();
    return rows;
}

}  // namespace pv::app
