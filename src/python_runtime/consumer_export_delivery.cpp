#include "python_runtime/consumer_export_delivery.h"

#include "common/paths.h"
#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "python_runtime/engine_call.h"

namespace pv::python_runtime {
namespace {

constexpr RuntimeCommand kCommand = RuntimeCommand::DeliverConsumerExport;

bool absolute_text(const std::string& path) {
    return !unicode_text::is_blank(path) && !unicode_text::has_nul(path) &&
           paths::is_absolute(path);
}

Result<DeliverConsumerExportResult, std::string> read_delivery_result(
    const strict_json::Value& value) {
    auto fields = strict_json::read_record(value, "DeliverConsumerExportResult",
                                           {{"export_folder", true},
                                            {"pdf_path", true},
                                            {"attachments_folder", true},
                                            {"zip_path", false},
                                            {"attachment_count", true},
                                            {"private_stage_compacted", true}});
    if (!fields) return fail(std::move(fields).error());
    DeliverConsumerExportResult r;
    for (auto [key, slot] :
         {std::pair{"export_folder", &r.export_folder}, std::pair{"pdf_path", &r.pdf_path},
          std::pair{"attachments_folder", &r.attachments_folder}}) {
        auto text = strict_json::read_text(*fields, key);
        if (!text) return fail(std::move(text).error());
        *slot = std::move(text).value();
    }
    auto zip = strict_json::read_optional_text(*fields, "zip_path");
    if (!zip) return fail(std::move(zip).error());
    r.zip_path = std::move(zip).value();
    auto count = strict_json::read_count(*fields, "attachment_count");
    if (!count) return fail(std::move(count).error());
    r.attachment_count = count.value();
    auto compacted = strict_json::read_boolean(*fields, "private_stage_compacted");
    if (!compacted) return fail(std::move(compacted).error());
    r.private_stage_compacted = compacted.value();
    return r;
}

bool reply_paths_hold(const DeliverConsumerExportRequest& request,
                      const DeliverConsumerExportResult& r) {
    const std::string stem = request.pdf_filename.substr(
        0, request.pdf_filename.size() - std::string_view(".pdf").size());
    const std::string export_folder = paths::join(request.output_parent, stem);
    if (r.export_folder != export_folder) return false;
    if (r.pdf_path != paths::join(export_folder, request.pdf_filename)) return false;
    if (r.attachments_folder != paths::join(export_folder, "attachments")) return false;
    if (request.make_zip) {
        if (!r.zip_path || *r.zip_path != paths::join(request.output_parent, stem + ".zip")) {
            return false;
        }
    } else if (r.zip_path) {
        return false;
    }
    for (const std::string* path : {&r.export_folder, &r.pdf_path, &r.attachments_folder}) {
        if (unicode_text::is_blank(*path) || unicode_text::has_nul(*path)) return false;
    }
    return true;
}

}  // namespace

bool deliverable_pdf_filename(std::string_view name) {
    if (name.empty() || unicode_text::has_nul(name) || name.size() < 13) return false;
    if (!name.starts_with("Palvatrenook_") && !name.starts_with("Conversation_")) return false;
    if (!name.ends_with(".pdf") || name.size() > 220) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!allowed) return false;
    }
    return true;
}

Result<DeliverConsumerExportResult, PythonRuntimeBridgeError> deliver_consumer_export(
    const DeliverConsumerExportRequest& request, const PythonRuntimeExecutor& executor,
    const std::shared_ptr<EngineLeftovers>& leftovers) {
    return call_engine<DeliverConsumerExportResult>(
        executor,
        {.command = kCommand,
         .request_holds =
             absolute_text(request.bundle_dir) && absolute_text(request.temp_pdf_path) &&
             absolute_text(request.output_parent) && deliverable_pdf_filename(request.pdf_filename),
         .write_request =
             [&] {
                 return strict_json::ObjectWriter()
                     .text("bundle_dir", request.bundle_dir)
                     .text("temp_pdf_path", request.temp_pdf_path)
                     .text("output_parent", request.output_parent)
                     .text("pdf_filename", request.pdf_filename)
                     .boolean("make_zip", request.make_zip)
                     .finish();
             },
         .read_result = read_delivery_result,
         .result_holds =
             [&](const DeliverConsumerExportResult& r) { return reply_paths_hold(request, r); },
         .leftovers = leftovers});
}

Result<DeliverConsumerExportResult, PythonRuntimeBridgeError> deliver_consumer_export(
    const DeliverConsumerExportRequest& request,
    const std::shared_ptr<EngineLeftovers>& leftovers) {
    return deliver_consumer_export(request, production_executor(), leftovers);
}

std::string deliver_consumer_export_json(const DeliverConsumerExportResult& result) {
    strict_json::ObjectWriter writer;
    writer.text("export_folder", result.export_folder)
        .text("pdf_path", result.pdf_path)
        .text("attachments_folder", result.attachments_folder);
    if (result.zip_path) {
        writer.text("zip_path", *result.zip_path);
    } else {
        writer.null("zip_path");
    }
    writer.count("attachment_count", result.attachment_count)
        .boolean("private_stage_compacted", result.private_stage_compacted);
    // The reply texts are the engine's, already read as valid UTF-8.
    return writer.finish().value_or("null");
}

}  // namespace pv::python_runtime
