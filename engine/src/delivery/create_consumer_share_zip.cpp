#include "delivery/create_consumer_share_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/files.h"
#include "core/request_reader.h"
#include "core/utf8.h"
#include "delivery/export_files.h"
#include "delivery/export_receipts.h"
#include "delivery/partial_name.h"
#include "delivery/share_zip_writer.h"
#include "stage/stage_guard.h"
#include "stage/temp_pdf_file.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;

EngineError folder_invalid(const std::string& why) {
    return source_error("consumer_export_folder_invalid", "The saved export folder " + why + ".");
}

}  // namespace

EngineResult<nlohmann::ordered_json> run_create_consumer_share_zip(const nlohmann::json& request,
                                                                   EngineContext&) {
    const RequestReader reader(request, invalid_host_request("share ZIP"));
    if (auto read =
            reader.exactly({{"bundle_dir", FieldKind::text}, {"export_folder", FieldKind::text}});
        !read)
        return fail(std::move(read).error());

    auto stage = checked_consumer_stage(reader.text("bundle_dir"));
    if (!stage) return fail(std::move(stage).error());
    auto book = read_receipts(*stage);
    if (!book || book->exports.empty())
        return fail(source_error("consumer_source_changed",
                                 "The stage holds no record of a delivered export."));

    std::string folder_text = reader.text("export_folder");
    if (folder_text.empty() || folder_text[0] != '/' || has_nul(folder_text))
        return fail(folder_invalid("is not an absolute path"));
    while (folder_text.size() > 1 && folder_text.back() == '/') folder_text.pop_back();
    std::size_t slash = folder_text.rfind('/');
    const std::string name = folder_text.substr(slash + 1);
    const std::string parent_text = slash == 0 ? "/" : folder_text.substr(0, slash);
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return fail(folder_invalid("has no usable name"));
    if (entry_kind(folder_text) != FileKind::directory)
        return fail(folder_invalid("is missing or is not a folder"));
    char* resolved = ::realpath(folder_text.c_str(), nullptr);
    if (!resolved) return fail(folder_invalid("cannot be resolved"));
    const fs::path canonical(resolved);
    std::free(resolved);
    if (is_within(canonical, *stage)) return fail(folder_invalid("lies inside the stage"));
    const ExportReceipt* receipt = find_receipt(*book, canonical.string());
    if (!receipt) return fail(folder_invalid("was moved or renamed since it was saved"));

    directory_fd::DirectoryFd parent_fd =
        directory_fd::open_at(AT_FDCWD, canonical.parent_path().string());
    if (!parent_fd) return fail(folder_invalid("has no usable parent folder"));
    directory_fd::DirectoryFd folder_fd =
        directory_fd::open_at(parent_fd.get(), canonical.filename().string());
    if (!folder_fd) return fail(folder_invalid("cannot be opened"));
    auto checked = check_export_folder(folder_fd.get(), *receipt);
    if (!checked) return fail(std::move(checked).error());

    const std::string zip_name = canonical.filename().string() + ".zip";
    struct stat st {};
    if (::fstatat(parent_fd.get(), zip_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
        return fail(request_error("consumer_output_already_exists",
                                  "A ZIP with this name already exists next to the export."));

    const std::string hidden = partial_name(canonical.filename().string(), ".zip.partial");
    auto written = write_share_zip(folder_fd.get(), canonical.filename().string(), *receipt,
                                   parent_fd.get(), hidden);
    if (!written) return fail(std::move(written).error());
    int linked = ::linkat(parent_fd.get(), hidden.c_str(), parent_fd.get(), zip_name.c_str(), 0);
    int link_errno = errno;
    if (linked != 0) {
        ::unlinkat(parent_fd.get(), hidden.c_str(), 0);
        if (link_errno == EEXIST)
            return fail(request_error("consumer_output_already_exists",
                                      "A ZIP with this name already exists next to the export."));
        return fail(
            output_error("consumer_share_zip_failed", "The ZIP cannot be moved into place."));
    }
    fsync_dir(parent_fd.get());
    // The hidden name goes last: while it is there, the host can tell the
    // ZIP under the final name is this run's (the same file) should the run
    // be cut short here.
    ::unlinkat(parent_fd.get(), hidden.c_str(), 0);

    nlohmann::ordered_json out;
    out["zip_path"] = join_path(parent_text, name + ".zip");
    return out;
}

}  // namespace pv::engine
