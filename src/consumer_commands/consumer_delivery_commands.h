// Delivering the export folder, making the share ZIP from the same stage,
// and ending the stage. The host writes nothing itself here: it checks every
// name and path from the interface for form, kind and place, and makes them
// canonical, before an engine request is built from them.
#pragma once

#include <string>

#include "common/command_outcome.h"
#include "common/result.h"
#include "consumer_workspace/consumer_workspace_registry.h"
#include "python_runtime/consumer_export_delivery.h"
#include "python_runtime/consumer_share_zip.h"
#include "update_install_gate/update_install_gate.h"

namespace pv::consumer_commands {

// The checked delivery request, or the PdfGenErr code.
Result<python_runtime::DeliverConsumerExportRequest, std::string> consumer_delivery_request(
    const std::string& bundle_dir, const std::string& pdf_path, const std::string& output_parent,
    const std::string& pdf_filename, bool make_zip);

// The checked share-ZIP request; every failure is
// "invalid_consumer_share_zip_request".
Result<python_runtime::CreateConsumerShareZipRequest, std::string> consumer_share_zip_request(
    const std::string& bundle_dir, const std::string& export_folder);

CommandOutcome deliver_consumer_export(const std::string& bundle_dir, const std::string& pdf_path,
                                       const std::string& output_parent,
                                       const std::string& pdf_filename, bool make_zip,
                                       const UpdateInstallGate& gate);

CommandOutcome create_consumer_share_zip(const std::string& bundle_dir,
                                         const std::string& export_folder,
                                         const UpdateInstallGate& gate);

CommandOutcome discard_consumer_stage(const std::string& bundle_dir,
                                      ConsumerWorkspaceRegistry& workspaces,
                                      const UpdateInstallGate& gate);

}  // namespace pv::consumer_commands
