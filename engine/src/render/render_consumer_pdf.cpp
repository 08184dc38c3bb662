#include "render/render_consumer_pdf.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "common/owner_slug.h"
#include "core/freed_memory.h"
#include "core/random_hex.h"
#include "core/request_reader.h"
#include "core/test_stop.h"
#include "render/conversation_arrangement.h"
#include "render/conversation_pdf.h"
#include "stage/stage_guard.h"
#include "stage/staged_extract.h"
#include "stage/temp_pdf_file.h"

namespace pv::engine {

std::string suggested_copy_name(const std::string& contact_name, const std::string& phone_number,
                                const std::string& document_id8) {
    std::string digits;
    for (char c : phone_number)
        if (c >= '0' && c <= '9') digits += c;
    // A short number (a service code, "112") has no last four digits; the
    // name says "unknown" instead of failing the grammar.
    std::string ending = digits.size() >= 4 ? digits.substr(digits.size() - 4) : "unknown";
    return "Palvatrenook_" + owner_slug(contact_name) + "_" + ending + "_" + document_id8 + ".pdf";
}

EngineResult<nlohmann::ordered_json> run_render_consumer_pdf(const nlohmann::json& request,
                                                             EngineContext&) {
    const RequestReader reader(request, invalid_host_request("render", "unexpected "));
    if (auto read =
            reader.exactly({{"bundle_dir", FieldKind::text}, {"order_mode", FieldKind::text}});
        !read)
        return fail(std::move(read).error());
    const std::string mode = reader.text("order_mode");
    if (mode != "by_date" && mode != "by_app")
        return fail(request_error("pdf_arrangement_invalid", "The arrangement is not known."));

    auto stage = checked_consumer_stage(reader.text("bundle_dir"));
    if (!stage) return fail(std::move(stage).error());
    ArrangementInput input;
    input.stage = *stage;
    input.order = mode == "by_app" ? OrderMode::by_app : OrderMode::by_date;
    input.document_id8 = random_hex(4);
    input.created_at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    render::ConversationDocument document;
    {
        auto extract = read_staged_extract(*stage);
        if (!extract) return fail(std::move(extract).error());
        input.extract = &*extract;
        document = arrange_conversation(input);
        input.extract = nullptr;
    }
    // The messages as read are let go: the document holds what is drawn.
    give_back_freed_memory();

    auto file = TempPdfFile::create();
    if (!file) return fail(std::move(file).error());
    test_stop_point("render_pdf_begun");
    auto written = render::write_conversation_pdf(document, file->fd());
    if (!written) return fail(output_error("pdf_render_failed", "The PDF could not be written."));
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0 || st.st_size <= 0 || !file->keep())
        return fail(output_error("pdf_render_failed", "The PDF could not be written."));

    nlohmann::ordered_json out;
    out["pdf_path"] = file->path().string();
    out["document_id8"] = input.document_id8;
    out["suggested_copy_name"] = suggested_copy_name(
        document.summary.contact_name, document.summary.contact_phone_number, input.document_id8);
    // The host refuses a reply text holding a NUL; a source's odd name must
    // not cost the user the whole PDF.
    auto without_nul = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        return text;
    };
    out["contact_name"] = without_nul(document.summary.contact_name);
    out["contact_phone_number"] = without_nul(document.summary.contact_phone_number);
    out["pdf_size_bytes"] = static_cast<std::uint64_t>(st.st_size);
    return out;
}

}  // namespace pv::engine
