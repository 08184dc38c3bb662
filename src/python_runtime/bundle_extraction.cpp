#include "python_runtime/bundle_extraction.h"

#include <algorithm>

#include "common/unicode_text.h"
#include "python_runtime/engine_call.h"

namespace pv::python_runtime {
namespace {

using strict_json::RecordFields;
constexpr RuntimeCommand kCommand = RuntimeCommand::Extract;

bool usable_text(const std::string& text) {
    return !unicode_text::is_blank(text) && !unicode_text::has_nul(text);
}

bool option_has_nul(const std::optional<std::string>& text) {
    return text && unicode_text::has_nul(*text);
}

bool request_holds(const ExtractRuntimeRequest& r) {
    if (r.channels.empty() || !std::all_of(r.channels.begin(), r.channels.end(), usable_text)) {
        return false;
    }
    if (!usable_text(r.bundle_dir)) return false;
    if (option_has_nul(r.backup_path) || option_has_nul(r.contact) || option_has_nul(r.start) ||
        option_has_nul(r.end)) {
        return false;
    }
    if (!std::all_of(r.whatsapp_android_exports.begin(), r.whatsapp_android_exports.end(),
                     usable_text)) {
        return false;
    }
    const bool wants_exports =
        std::find(r.channels.begin(), r.channels.end(), "whatsapp_android") != r.channels.end();
    return !(wants_exports && r.whatsapp_android_exports.empty());
}

Result<std::vector<std::string>, std::string> read_text_list(const RecordFields& f,
                                                             std::string_view key) {
    const strict_json::Value* list = f.get(key);
    if (list == nullptr || !list->is_array()) return fail(std::string(key) + " is not a list");
    std::vector<std::string> out;
    for (const auto& item : list->items()) {
        if (!item.is_string()) return fail(std::string(key) + " holds a non-text");
        out.push_back(item.as_string());
    }
    return out;
}

Result<ExtractRuntimeBundleResult, std::string> read_bundle(const strict_json::Value& value) {
    auto f = strict_json::read_record(value, "ExtractRuntimeBundleResult",
                                      {{"bundle_dir", true},
                                       {"bundle_files", true},
                                       {"json_files_parse", true},
                                       {"channel_count", true},
                                       {"conversation_count", true},
                                       {"message_count", true},
                                       {"attachment_count", true},
                                       {"signature_count", true},
                                       {"preview_pdf_exists", true},
                                       {"renderings_json_exists", true}});
    if (!f) return fail(std::move(f).error());
    ExtractRuntimeBundleResult b;
    auto dir = strict_json::read_text(*f, "bundle_dir");
    if (!dir) return fail(std::move(dir).error());
    b.bundle_dir = std::move(dir).value();
    auto files = read_text_list(*f, "bundle_files");
    if (!files) return fail(std::move(files).error());
    b.bundle_files = std::move(files).value();
    for (auto [key, slot] : {std::pair{"json_files_parse", &b.json_files_parse},
                             std::pair{"preview_pdf_exists", &b.preview_pdf_exists},
                             std::pair{"renderings_json_exists", &b.renderings_json_exists}}) {
        auto flag = strict_json::read_boolean(*f, key);
        if (!flag) return fail(std::move(flag).error());
        *slot = flag.value();
    }
    for (auto [key, slot] : {std::pair{"channel_count", &b.channel_count},
                             std::pair{"conversation_count", &b.conversation_count},
                             std::pair{"message_count", &b.message_count},
                             std::pair{"attachment_count", &b.attachment_count},
                             std::pair{"signature_count", &b.signature_count}}) {
        auto count = strict_json::read_count(*f, key);
        if (!count) return fail(std::move(count).error());
        *slot = count.value();
    }
    return b;
}

Result<ExtractRuntimeResult, std::string> read_extract_result(const strict_json::Value& value) {
    auto f = strict_json::read_record(value, "ExtractRuntimeResult",
                                      {{"bundle", true},
                                       {"internal_stdout_line_count", true},
                                       {"internal_stderr_line_count", true},
                                       {"bundle_zip_path", false},
                                       {"bundle_zip_exists", false},
                                       {"bundle_zip_size_bytes", false}});
    if (!f) return fail(std::move(f).error());
    ExtractRuntimeResult r;
    auto bundle = read_bundle(*f->get("bundle"));
    if (!bundle) return fail(std::move(bundle).error());
    r.bundle = std::move(bundle).value();
    auto out_lines = strict_json::read_count(*f, "internal_stdout_line_count");
    if (!out_lines) return fail(std::move(out_lines).error());
    r.internal_stdout_line_count = out_lines.value();
    auto err_lines = strict_json::read_count(*f, "internal_stderr_line_count");
    if (!err_lines) return fail(std::move(err_lines).error());
    r.internal_stderr_line_count = err_lines.value();
    auto zip_path = strict_json::read_optional_text(*f, "bundle_zip_path");
    if (!zip_path) return fail(std::move(zip_path).error());
    r.bundle_zip_path = std::move(zip_path).value();
    if (const auto* exists = f->get("bundle_zip_exists", true)) {
        if (!exists->is_boolean()) return fail(std::string("bundle_zip_exists is not a boolean"));
        r.bundle_zip_exists = exists->as_boolean();
    }
    if (const auto* size = f->get("bundle_zip_size_bytes", true)) {
        if (!size->is_count()) return fail(std::string("bundle_zip_size_bytes is not a count"));
        r.bundle_zip_size_bytes = size->as_count();
    }
    return r;
}

bool bundle_report_holds(const ExtractRuntimeBundleResult& b) {
    return usable_text(b.bundle_dir) && b.json_files_parse && b.channel_count > 0 &&
           std::find(b.bundle_files.begin(), b.bundle_files.end(), "extract.json") !=
               b.bundle_files.end();
}

}  // namespace

std::optional<std::string> extract_request_json(const ExtractRuntimeRequest& r) {
    strict_json::ObjectWriter writer;
    if (r.backup_path) writer.text("backup_path", *r.backup_path);
    writer.text_list("channels", r.channels);
    if (r.contact) writer.text("contact", *r.contact);
    if (r.start) writer.text("start", *r.start);
    if (r.end) writer.text("end", *r.end);
    writer.text("bundle_dir", r.bundle_dir)
        .boolean("include_direct_chats", r.include_direct_chats)
        .boolean("include_group_chats", r.include_group_chats);
    if (r.requested_scope) {
        writer.raw("requested_scope", strict_json::write_sorted(*r.requested_scope));
    }
    writer.text_list("whatsapp_android_exports", r.whatsapp_android_exports);
    return writer.finish();
}

Result<ExtractRuntimeResult, PythonRuntimeBridgeError> extract(
    const ExtractRuntimeRequest& request, const PythonRuntimeExecutor& executor) {
    return call_engine<ExtractRuntimeResult>(
        executor,
        {.command = kCommand,
         .request_holds = request_holds(request),
         .write_request = [&] { return extract_request_json(request); },
         .read_result = read_extract_result,
         .result_holds =
             [](const ExtractRuntimeResult& r) { return bundle_report_holds(r.bundle); }});
}

Result<ExtractRuntimeResult, PythonRuntimeBridgeError> extract(
    const ExtractRuntimeRequest& request) {
    return extract(request, production_executor());
}

}  // namespace pv::python_runtime
