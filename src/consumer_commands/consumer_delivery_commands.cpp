#include "consumer_commands/consumer_delivery_commands.h"

#include "common/directory_fd.h"
#include "common/paths.h"
#include "common/unicode_text.h"
#include "consumer_commands/consumer_export_name.h"
#include "consumer_commands/consumer_temp_pdf.h"
#include "consumer_commands/delivery_leftovers.h"
#include "consumer_commands/engine_failure_code.h"

namespace pv::consumer_commands {
namespace {

// A real directory (not a link) given as an absolute path, in canonical form.
// The folder is opened once without following a link, and the canonical
// name must lead to that very folder: a folder swapped for a link between
// the check and the resolution would otherwise be checked under one name
// and handed on under its link's target.
Result<std::string, bool> canonical_real_directory(const std::string& path) {
    if (!paths::is_absolute(path)) return fail(false);
    const auto kind = paths::inspect_no_follow(path);
    if (!kind || kind.value() != paths::EntryKind::Directory) return fail(false);
    const auto opened = directory_fd::open_no_follow(paths::normal_form(path));
    if (!opened) return fail(false);
    auto canonical = paths::canonical(path);
    if (!canonical) return fail(false);
    const auto again = directory_fd::open_no_follow(canonical.value());
    if (!again || !directory_fd::same_file(opened.get(), again.get())) return fail(false);
    return std::move(canonical).value();
}

}  // namespace

Result<python_runtime::DeliverConsumerExportRequest, std::string> consumer_delivery_request(
    const std::string& bundle_dir, const std::string& pdf_path, const std::string& output_parent,
    const std::string& pdf_filename, bool make_zip) {
    const std::string invalid = "invalid_consumer_export_request";
    if (!valid_consumer_export_name(pdf_filename)) return fail(invalid);
    if (!paths::is_absolute(pdf_path)) return fail(std::string("invalid_consumer_temp_pdf"));
    auto temp_pdf = validated_consumer_temp_pdf_path(pdf_path);
    if (!temp_pdf) return fail(std::move(temp_pdf).error());
    auto stage = accepted_private_stage(bundle_dir);
    if (!stage) return fail(invalid);
    auto output = canonical_real_directory(output_parent);
    if (!output || path_within(output.value(), stage.value())) return fail(invalid);
    return python_runtime::DeliverConsumerExportRequest{stage.value(), pdf_path, output.value(),
                                                        pdf_filename, make_zip};
}

Result<python_runtime::CreateConsumerShareZipRequest, std::string> consumer_share_zip_request(
    const std::string& bundle_dir, const std::string& export_folder) {
    const std::string invalid = "invalid_consumer_share_zip_request";
    auto stage = accepted_private_stage(bundle_dir);
    if (!stage) return fail(invalid);
    const auto folder_kind = paths::inspect_no_follow(export_folder);
    if (!folder_kind || !paths::is_absolute(export_folder) ||
        folder_kind.value() != paths::EntryKind::Directory) {
        return fail(invalid);
    }
    const auto name = paths::final_name(export_folder);
    if (!name || !unicode_text::is_valid_utf8(*name) ||
        !valid_consumer_export_name(*name + ".pdf")) {
        return fail(invalid);
    }
    const auto parent = paths::parent(export_folder);
    if (!parent) return fail(invalid);
    const auto parent_kind = paths::inspect_no_follow(*parent);
    if (!parent_kind || parent_kind.value() != paths::EntryKind::Directory) return fail(invalid);
    const auto canonical_parent = paths::canonical(*parent);
    if (!canonical_parent) return fail(invalid);
    auto canonical_folder = paths::canonical(export_folder);
    if (!canonical_folder) return fail(invalid);
    const auto folder_parent = paths::parent(canonical_folder.value());
    if (!folder_parent || *folder_parent != canonical_parent.value()) return fail(invalid);
    if (path_within(canonical_folder.value(), stage.value())) return fail(invalid);
    return python_runtime::CreateConsumerShareZipRequest{stage.value(), canonical_folder.value()};
}

CommandOutcome deliver_consumer_export(const std::string& bundle_dir, const std::string& pdf_path,
                                       const std::string& output_parent,
                                       const std::string& pdf_filename, bool make_zip,
                                       const UpdateInstallGate& gate) {
    auto permit = gate.try_begin_operation();
    if (!permit) return CommandOutcome::reject_code("update_operation_blocked");
    auto request =
        consumer_delivery_request(bundle_dir, pdf_path, output_parent, pdf_filename, make_zip);
    if (!request) return CommandOutcome::reject_code(request.error());
    const auto leftovers = DeliveryLeftovers::before_delivery(request.value());
    auto delivered = python_runtime::deliver_consumer_export(request.value(), leftovers);
    if (!delivered) {
        if (leftovers) leftovers->remove();
        return CommandOutcome::reject_code(
            engine_failure_code(delivered.error(), "consumer_export_failed"));
    }
    return CommandOutcome::reply(python_runtime::deliver_consumer_export_json(delivered.value()));
}

CommandOutcome create_consumer_share_zip(const std::string& bundle_dir,
                                         const std::string& export_folder,
                                         const UpdateInstallGate& gate) {
    auto permit = gate.try_begin_operation();
    if (!permit) return CommandOutcome::reject_code("update_operation_blocked");
    auto request = consumer_share_zip_request(bundle_dir, export_folder);
    if (!request) return CommandOutcome::reject_code(request.error());
    const auto leftovers = DeliveryLeftovers::before_share_zip(request.value());
    auto zipped = python_runtime::create_consumer_share_zip(request.value(), leftovers);
    if (!zipped) {
        if (leftovers) leftovers->remove();
        return CommandOutcome::reject_code(
            engine_failure_code(zipped.error(), "consumer_share_zip_failed"));
    }
    return CommandOutcome::reply(python_runtime::create_consumer_share_zip_json(zipped.value()));
}

CommandOutcome discard_consumer_stage(const std::string& bundle_dir,
                                      ConsumerWorkspaceRegistry& workspaces,
                                      const UpdateInstallGate& gate) {
    auto permit = gate.try_begin_operation();
    if (!permit) return CommandOutcome::reject_code("update_operation_blocked");
    auto discarded = workspaces.discard(bundle_dir);
    if (!discarded) {
        return CommandOutcome::reject_code(std::string(workspace_code_text(discarded.error())));
    }
    return CommandOutcome::reply_null();
}

}  // namespace pv::consumer_commands
