#include "python_runtime/consumer_share_zip.h"

#include <sys/stat.h>

#include "common/paths.h"
#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "python_runtime/engine_call.h"

namespace pv::python_runtime {
namespace {

constexpr RuntimeCommand kCommand = RuntimeCommand::CreateConsumerShareZip;

bool absolute_text(const std::string& path) {
    return !unicode_text::is_blank(path) && !unicode_text::has_nul(path) &&
           paths::is_absolute(path);
}

Result<CreateConsumerShareZipResult, std::string> read_share_zip_result(
    const strict_json::Value& value) {
    auto fields =
        strict_json::read_record(value, "CreateConsumerShareZipResult", {{"zip_path", true}});
    if (!fields) return fail(std::move(fields).error());
    auto zip = strict_json::read_text(*fields, "zip_path");
    if (!zip) return fail(std::move(zip).error());
    return CreateConsumerShareZipResult{std::move(zip).value()};
}

bool zip_holds(const CreateConsumerShareZipRequest& request,
               const CreateConsumerShareZipResult& r) {
    const auto name = paths::final_name(request.export_folder);
    const auto parent = paths::parent(request.export_folder);
    if (!name || !parent) return false;
    if (r.zip_path != paths::join(*parent, *name + ".zip")) return false;
    if (unicode_text::is_blank(r.zip_path) || unicode_text::has_nul(r.zip_path)) return false;
    struct stat st {};
    if (::lstat(r.zip_path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

Result<CreateConsumerShareZipResult, PythonRuntimeBridgeError> create_consumer_share_zip(
    const CreateConsumerShareZipRequest& request, const PythonRuntimeExecutor& executor,
    const std::shared_ptr<EngineLeftovers>& leftovers) {
    return call_engine<CreateConsumerShareZipResult>(
        executor,
        {.command = kCommand,
         .request_holds = absolute_text(request.bundle_dir) && absolute_text(request.export_folder),
         .write_request =
             [&] {
                 return strict_json::ObjectWriter()
                     .text("bundle_dir", request.bundle_dir)
                     .text("export_folder", request.export_folder)
                     .finish();
             },
         .read_result = read_share_zip_result,
         .result_holds =
             [&](const CreateConsumerShareZipResult& r) { return zip_holds(request, r); },
         .leftovers = leftovers});
}

Result<CreateConsumerShareZipResult, PythonRuntimeBridgeError> create_consumer_share_zip(
    const CreateConsumerShareZipRequest& request,
    const std::shared_ptr<EngineLeftovers>& leftovers) {
    return create_consumer_share_zip(request, production_executor(), leftovers);
}

std::string create_consumer_share_zip_json(const CreateConsumerShareZipResult& result) {
    return strict_json::ObjectWriter().text("zip_path", result.zip_path).finish().value_or("null");
}

}  // namespace pv::python_runtime
