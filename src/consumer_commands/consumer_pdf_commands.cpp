#include "consumer_commands/consumer_pdf_commands.h"

#include "common/strict_json.h"
#include "consumer_commands/consumer_temp_pdf.h"
#include "consumer_commands/engine_failure_code.h"
#include "consumer_commands/rendered_temp_pdfs.h"
#include "consumer_commands/temp_pdf_leftovers.h"
#include "python_runtime/consumer_pdf_render.h"

namespace pv::consumer_commands {

CommandOutcome generate_consumer_pdf(const std::string& bundle_dir,
                                     const std::optional<std::string>& order_mode,
                                     const UpdateInstallGate& gate) {
    auto permit = gate.try_begin_operation();
    if (!permit) return CommandOutcome::reject_code("update_operation_blocked");
    const std::string mode = order_mode.value_or("by_date");
    if (mode != "by_date" && mode != "by_app") {
        return CommandOutcome::reject_code("pdf_arrangement_invalid");
    }
    // A render that fails never hands its PDF to the interface, which then
    // could not discard it: what the child wrote goes now.
    const auto leftovers = TempPdfLeftovers::before_render();
    auto rendered = python_runtime::render_consumer_pdf({bundle_dir, mode}, leftovers);
    auto failed = [&](std::string code) {
        if (leftovers) leftovers->remove();
        return CommandOutcome::reject_code(std::move(code));
    };
    if (!rendered) return failed(engine_failure_code(rendered.error(), "pdf_render_failed"));
    const auto& r = rendered.value();
    // Held from here on: discard takes it away, and so do the window-close
    // and exit passes should the interface never get to. A path the
    // temporary PDF rule refuses is no file that discard could delete.
    if (auto temp_pdf = validated_consumer_temp_pdf_path(r.pdf_path)) {
        if (RenderedTempPdfs::instance().hold(temp_pdf.value()) != RenderedTempPdfs::Held::Yes)
            return failed("pdf_render_failed");
    }
    auto body = strict_json::ObjectWriter()
                    .text("pdf_path", r.pdf_path)
                    .text("document_id8", r.document_id8)
                    .text("suggested_copy_name", r.suggested_copy_name)
                    .text("contact_name", r.contact_name)
                    .text("contact_phone_number", r.contact_phone_number)
                    .count("pdf_size_bytes", r.pdf_size_bytes)
                    .finish();
    if (!body) return failed("pdf_render_failed");
    return CommandOutcome::reply(std::move(*body));
}

CommandOutcome discard_consumer_pdf(const std::string& pdf_path, const UpdateInstallGate& gate) {
    auto permit = gate.try_begin_operation();
    if (!permit) return CommandOutcome::reject_code("update_operation_blocked");
    auto temp_pdf = validated_consumer_temp_pdf_path(pdf_path);
    if (!temp_pdf) return CommandOutcome::reject_code(temp_pdf.error());
    // Only a PDF this process's engine rendered: a file of that name made by
    // anyone else (another running copy of the program) is not ours to take.
    switch (RenderedTempPdfs::instance().discard(temp_pdf.value())) {
        case RenderedTempPdfs::Discard::Done:
            return CommandOutcome::reply_null();
        case RenderedTempPdfs::Discard::NotFound:
            return CommandOutcome::reject_code("pdf_not_found");
        case RenderedTempPdfs::Discard::NotOurs:
            return CommandOutcome::reject_code("invalid_consumer_temp_pdf");
        case RenderedTempPdfs::Discard::Failed:
            break;
    }
    return CommandOutcome::reject_code("consumer_temp_cleanup_failed");
}

}  // namespace pv::consumer_commands
