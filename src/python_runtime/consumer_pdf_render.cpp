#include "python_runtime/consumer_pdf_render.h"

#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "python_runtime/engine_call.h"

namespace pv::python_runtime {
namespace {

constexpr RuntimeCommand kCommand = RuntimeCommand::RenderConsumerPdf;

Result<RenderConsumerPdfResult, std::string> read_render_result(const strict_json::Value& value) {
    auto fields = strict_json::read_record(value, "RenderConsumerPdfResult",
                                           {{"pdf_path", true},
                                            {"document_id8", true},
                                            {"suggested_copy_name", true},
                                            {"contact_name", true},
                                            {"contact_phone_number", true},
                                            {"pdf_size_bytes", true}});
    if (!fields) return fail(std::move(fields).error());
    RenderConsumerPdfResult r;
    for (auto [key, slot] :
         {std::pair{"pdf_path", &r.pdf_path}, std::pair{"document_id8", &r.document_id8},
          std::pair{"suggested_copy_name", &r.suggested_copy_name},
          std::pair{"contact_name", &r.contact_name},
          std::pair{"contact_phone_number", &r.contact_phone_number}}) {
        auto text = strict_json::read_text(*fields, key);
        if (!text) return fail(std::move(text).error());
        *slot = std::move(text).value();
    }
    auto size = strict_json::read_count(*fields, "pdf_size_bytes");
    if (!size) return fail(std::move(size).error());
    r.pdf_size_bytes = size.value();
    return r;
}

bool lower_hex_id8(const std::string& id) {
    if (id.size() != 8) return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool result_holds(const RenderConsumerPdfResult& r) {
    using unicode_text::has_nul;
    using unicode_text::is_blank;
    return !is_blank(r.pdf_path) && !is_blank(r.suggested_copy_name) && !has_nul(r.pdf_path) &&
           !has_nul(r.suggested_copy_name) && !has_nul(r.contact_name) &&
           !has_nul(r.contact_phone_number) && lower_hex_id8(r.document_id8) &&
           r.pdf_size_bytes != 0;
}

}  // namespace

Result<RenderConsumerPdfResult, PythonRuntimeBridgeError> render_consumer_pdf(
    const RenderConsumerPdfRequest& request, const PythonRuntimeExecutor& executor,
    const std::shared_ptr<EngineLeftovers>& leftovers) {
    return call_engine<RenderConsumerPdfResult>(
        executor,
        {.command = kCommand,
         .request_holds = !unicode_text::is_blank(request.bundle_dir) &&
                          !unicode_text::has_nul(request.bundle_dir) &&
                          (request.order_mode == "by_app" || request.order_mode == "by_date"),
         .write_request =
             [&] {
                 return strict_json::ObjectWriter()
                     .text("bundle_dir", request.bundle_dir)
                     .text("order_mode", request.order_mode)
                     .finish();
             },
         .read_result = read_render_result,
         .result_holds = result_holds,
         .leftovers = leftovers});
}

Result<RenderConsumerPdfResult, PythonRuntimeBridgeError> render_consumer_pdf(
    const RenderConsumerPdfRequest& request, const std::shared_ptr<EngineLeftovers>& leftovers) {
    return render_consumer_pdf(request, production_executor(), leftovers);
}

}  // namespace pv::python_runtime
