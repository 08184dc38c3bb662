#include "delivery/deliver_consumer_export.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/file_workers.h"
#include "core/files.h"
#include "core/request_reader.h"
#include "core/test_stop.h"
#include "core/utf8.h"
#include "delivery/destination_folder.h"
#include "delivery/export_files.h"
#include "delivery/export_receipts.h"
#include "delivery/partial_name.h"
#include "delivery/share_zip_writer.h"
#include "stage/attachment_export_names.h"
#include "stage/stage_guard.h"
#include "stage/staged_extract.h"
#include "stage/temp_pdf_file.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;

EngineError write_failed(const std::string& what) {
    return output_error("consumer_export_failed", "The export could not be written: " + what);
}

EngineError already_exists() {
    return request_error("consumer_output_already_exists",
                         "A Conversation export with that name already exists in this folder.");
}

int rename_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    return static_cast<int>(
        ::syscall(SYS_renameat2, from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE));
}

bool exists_at(int dir_fd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

using FileId = std::pair<dev_t, ino_t>;

std::optional<FileId> id_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// dir_fd/name is that file (no link followed).
bool entry_is(int dir_fd, const std::string& name, const std::optional<FileId>& id) {
    struct stat entry {};
    return id && ::fstatat(dir_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           FileId{entry.st_dev, entry.st_ino} == *id;
}

// Two names in dir_fd for one file (no link followed).
bool same_entry(int dir_fd, const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::fstatat(dir_fd, a.c_str(), &x, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstatat(dir_fd, b.c_str(), &y, AT_SYMLINK_NOFOLLOW) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// What a delivery leaves behind when it stops: nothing of its own in the
// destination (through its descriptor, never its path) and the stage's
// receipts as they were. A folder or ZIP already under its final name is
// taken back while that name is still this run's: the folder renamed back
// to its hidden name and removed, the ZIP's final name unlinked while it is
// the hidden ZIP's file.
class Rollback {
  public:
    Rollback(int parent_fd, fs::path stage) : parent_fd_(parent_fd), stage_(std::move(stage)) {}
    ~Rollback() {
        if (done_) return;
        if (!final_zip_.empty() && same_entry(parent_fd_, final_zip_, hidden_zip_))
            ::unlinkat(parent_fd_, final_zip_.c_str(), 0);
        if (!hidden_zip_.empty()) ::unlinkat(parent_fd_, hidden_zip_.c_str(), 0);
        if (!final_folder_.empty() && entry_is(parent_fd_, final_folder_, folder_id_))
            rename_noreplace(parent_fd_, final_folder_, parent_fd_, hidden_folder_);
        if (!hidden_folder_.empty()) directory_fd::remove_entry_at(parent_fd_, hidden_folder_);
        if (receipts_written_) {
            directory_fd::DirectoryFd stage = directory_fd::open_at(AT_FDCWD, stage_.string());
            if (stage) {
                if (old_receipts_)
                    write_whole_file(stage.get(), kReceiptsFileName, *old_receipts_);
                else
                    ::unlinkat(stage.get(), kReceiptsFileName, 0);
            }
        }
    }
    void hidden_folder(std::string name) { hidden_folder_ = std::move(name); }
    void hidden_zip(std::string name) { hidden_zip_ = std::move(name); }
    // The hidden folder, open as folder_fd, is now under final_name.
    void folder_in_place(std::string final_name, int folder_fd) {
        final_folder_ = std::move(final_name);
        folder_id_ = id_of(folder_fd);
    }
    // The hidden ZIP has final_name as well.
    void zip_in_place(std::string final_name) { final_zip_ = std::move(final_name); }
    void receipts(std::optional<std::string> old) {
        receipts_written_ = true;
        old_receipts_ = std::move(old);
    }
    void commit() { done_ = true; }

  private:
    int parent_fd_;
    fs::path stage_;
    std::string hidden_folder_, hidden_zip_, final_folder_, final_zip_;
    std::optional<FileId> folder_id_;
    bool receipts_written_ = false;
    std::optional<std::string> old_receipts_;
    bool done_ = false;
};

bool looks_like_pdf(int fd) {
    char head[5];
    if (::pread(fd, head, 5, 0) != 5 || std::string(head, 5) != "%PDF-") return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 32) return false;
    // The trailer's end-of-file marker, allowing for trailing line ends.
    char tail[64];
    off_t at = st.st_size > 64 ? st.st_size - 64 : 0;
    ssize_t n = ::pread(fd, tail, sizeof tail, at);
    return n > 0 &&
           std::string(tail, static_cast<std::size_t>(n)).find("%%EOF") != std::string::npos;
}

// One staged attachment put into the export under its export name, by a
// second link where it may be (see link_entry), else copied and read back:
// its receipt, or why not.
EngineResult<FileReceipt> export_attachment(const directory_fd::DirectoryFd& staged,
                                            const model::Attachment& a, int out_dir,
                                            const std::string& name, bool may_link,
                                            std::atomic<bool>* links_work) {
    auto changed = [&] {
        return fail(source_error("attachment_hash_mismatch",
                                 "A staged attachment has changed: " + a.original_name));
    };
    if (staged && may_link) {
        Digest linked;
        switch (link_entry(staged.get(), a.stage_name, out_dir, name, links_work, &linked)) {
            case LinkStatus::linked:
                if (linked.sha256 != a.stage_name.substr(0, 64) ||
                    (!a.sha256.empty() && linked.sha256 != a.sha256))
                    return changed();
                return FileReceipt{name, linked.size, linked.sha256};
            case LinkStatus::not_regular:
                return fail(source_error("attachment_source_missing_or_unsafe",
                                         "A staged attachment is missing: " + a.original_name));
            case LinkStatus::read_failed:
                return fail(source_error("attachment_source_missing_or_unsafe",
                                         "A staged attachment cannot be read: " + a.original_name));
            case LinkStatus::not_linked:
                break;
        }
    }
    Digest copied;
    CopyStatus status = staged ? copy_entry(staged.get(), a.stage_name, out_dir, name, &copied)
                               : CopyStatus::source_missing;
    if (status == CopyStatus::source_missing || status == CopyStatus::source_not_regular)
        return fail(source_error("attachment_source_missing_or_unsafe",
                                 "A staged attachment is missing: " + a.original_name));
    if (status == CopyStatus::read_failed)
        return fail(source_error("attachment_source_missing_or_unsafe",
                                 "A staged attachment cannot be read: " + a.original_name));
    if (status != CopyStatus::ok)
        return fail(output_error("attachment_write_failed",
                                 "An attachment cannot be written: " + a.original_name));
    if (copied.sha256 != a.stage_name.substr(0, 64) ||
        (!a.sha256.empty() && copied.sha256 != a.sha256))
        return changed();
    Digest readback;
    ReadStatus back = hash_entry(out_dir, name, &readback);
    if (back != ReadStatus::ok)
        return fail(output_error("attachment_readback_failed",
                                 "An attachment copy cannot be read back: " + name));
    if (readback.sha256 != copied.sha256 || readback.size != copied.size)
        return fail(output_error("attachment_copy_mismatch",
                                 "An attachment copy differs from its source: " + name));
    return FileReceipt{name, copied.size, copied.sha256};
}

}  // namespace

bool valid_delivery_pdf_name(const std::string& name) {
    if (name.size() < 17 || name.size() > 220) return false;
    if (name.compare(0, 13, "Palvatrenook_") != 0 && name.compare(0, 13, "Conversation_") != 0)
        return false;
    if (name.compare(name.size() - 4, 4, ".pdf") != 0) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

EngineResult<std::string> checked_temp_pdf(const std::string& path) {
    auto unsafe = [] {
        return request_error("consumer_pdf_missing_or_unsafe",
                             "The temporary PDF is missing or not where it should be.");
    };
    if (path.empty() || path[0] != '/' || has_nul(path)) return fail(unsafe());
    fs::path p(path);
    std::string name = p.filename().string();
    const std::string prefix = "palvatrenook-consumer-";
    if (!is_valid_utf8(name) || name.size() < prefix.size() + 5 ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".pdf") != 0)
        return fail(unsafe());
    for (std::size_t i = prefix.size(); i + 4 < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_'))
            return fail(unsafe());
    }
    if (entry_kind(p) != FileKind::regular) return fail(unsafe());
    auto temp = canonical_temp_dir();
    if (!temp) return fail(std::move(temp).error());
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return fail(unsafe());
    fs::path canonical(resolved);
    std::free(resolved);
    if (canonical.parent_path() != *temp) return fail(unsafe());
    return canonical.string();
}

EngineResult<nlohmann::ordered_json> run_deliver_consumer_export(const nlohmann::json& request,
                                                                 EngineContext&) {
    const RequestReader reader(request, invalid_host_request("delivery"));
    if (auto read = reader.exactly({{"bundle_dir", FieldKind::text},
                                    {"temp_pdf_path", FieldKind::text},
                                    {"output_parent", FieldKind::text},
                                    {"pdf_filename", FieldKind::text},
                                    {"make_zip", FieldKind::boolean}});
        !read)
        return fail(std::move(read).error());
    const std::string output_parent = reader.text("output_parent");
    const std::string pdf_filename = reader.text("pdf_filename");
    const bool make_zip = reader.boolean("make_zip");
    if (!valid_delivery_pdf_name(pdf_filename)) return fail(reader.complaint("pdf_filename"));
    const std::string stem = pdf_filename.substr(0, pdf_filename.size() - 4);

    auto stage = checked_consumer_stage(reader.text("bundle_dir"));
    if (!stage) return fail(std::move(stage).error());
    auto temp_pdf = checked_temp_pdf(reader.text("temp_pdf_path"));
    if (!temp_pdf) return fail(std::move(temp_pdf).error());

    // Every step from here to the last rename works on the destination's
    // descriptor.
    auto destination = DestinationFolder::open(output_parent);
    if (!destination) return fail(std::move(destination).error());
    const int parent_fd = destination->fd();
    const fs::path& parent = destination->canonical();
    if (is_within(parent, *stage))
        return fail(request_error("consumer_export_folder_invalid",
                                  "The destination folder cannot be used."));

    const std::string zip_name = stem + ".zip";
    if (exists_at(parent_fd, stem) || (make_zip && exists_at(parent_fd, zip_name)))
        return fail(already_exists());

    // What the stage promises: extract.json, its attachments and their hashes.
    auto extract = read_staged_extract(*stage);
    if (!extract) return fail(std::move(extract).error());
    std::vector<ExportableAttachment> exportable;
    std::vector<const model::Attachment*> records;
    for (const auto& channel : extract->document.channels)
        for (const auto& c : channel.conversations)
            for (const auto& m : c.messages)
                for (const auto& a : m.attachments) {
                    exportable.push_back({a.original_name, a.stage_name, a.missing});
                    records.push_back(&a);
                }
    const std::vector<std::string> names = attachment_export_names(exportable);
    directory_fd::DirectoryFd staged =
        directory_fd::open_at(AT_FDCWD, (*stage / "attachments").string());
    // A staged file's first attachment may take the file itself; the others
    // naming the same bytes get copies, so no two delivered names share one.
    std::vector<bool> first_of_its_file(records.size(), false);
    {
        std::unordered_set<std::string_view> referenced;
        referenced.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            if (!records[i]->missing && !records[i]->stage_name.empty())
                first_of_its_file[i] = referenced.insert(records[i]->stage_name).second;
        if (staged) {
            auto listed = directory_fd::names(staged.get());
            if (!listed)
                return fail(source_error("attachment_source_missing_or_unsafe",
                                         "The stage's attachments cannot be listed."));
            for (const std::string& name : *listed)
                if (!referenced.count(name))
                    return fail(source_error("unexpected_consumer_attachment",
                                             "The stage holds an attachment no message names."));
        } else if (!referenced.empty()) {
            return fail(source_error("attachment_source_missing_or_unsafe",
                                     "The stage's attachments are missing."));
        }
    }

    Rollback rollback(parent_fd, *stage);
    const std::string hidden = partial_name(stem, ".partial");
    if (::mkdirat(parent_fd, hidden.c_str(), 0700) != 0)
        return fail(write_failed("the folder cannot be created"));
    rollback.hidden_folder(hidden);
    directory_fd::DirectoryFd folder = directory_fd::open_at(parent_fd, hidden);
    if (!folder) return fail(write_failed("the folder cannot be opened"));

    // The PDF, copied and read back.
    ExportReceipt receipt;
    receipt.delivered_utc_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    receipt.export_folder = (parent / stem).string();
    {
        fs::path temp(*temp_pdf);
        directory_fd::DirectoryFd temp_dir =
            directory_fd::open_at(AT_FDCWD, temp.parent_path().string());
        int fd = temp_dir ? ::openat(temp_dir.get(), temp.filename().c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                          : -1;
        bool pdf = fd >= 0 && looks_like_pdf(fd);
        if (fd >= 0) ::close(fd);
        if (!pdf)
            return fail(request_error("consumer_pdf_invalid", "The temporary PDF is not a PDF."));
        Digest copied;
        CopyStatus status = copy_entry(temp_dir.get(), temp.filename().string(), folder.get(),
                                       pdf_filename, &copied);
        if (status == CopyStatus::source_missing || status == CopyStatus::source_not_regular)
            return fail(
                request_error("consumer_pdf_missing_or_unsafe", "The temporary PDF is missing."));
        if (status != CopyStatus::ok) return fail(write_failed("the PDF cannot be copied"));
        Digest readback;
        if (hash_entry(folder.get(), pdf_filename, &readback) != ReadStatus::ok ||
            readback.sha256 != copied.sha256 || readback.size != copied.size)
            return fail(write_failed("the PDF copy does not read back"));
        receipt.pdf = {pdf_filename, copied.size, copied.sha256};
    }

    // The attachments, each checked against the hash it was staged under.
    if (::mkdirat(folder.get(), "attachments", 0777) != 0)
        return fail(write_failed("the attachments folder cannot be created"));
    directory_fd::DirectoryFd out_attachments = directory_fd::open_at(folder.get(), "attachments");
    if (!out_attachments) return fail(write_failed("the attachments folder cannot be opened"));
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!records[i]->missing && !records[i]->stage_name.empty()) present.push_back(i);
    std::vector<std::optional<EngineError>> errors(present.size());
    std::vector<FileReceipt> copies(present.size());
    std::atomic<bool> links_work{true};
    for_each_on_file_workers(present.size(), [&](std::size_t k) {
        const std::size_t i = present[k];
        auto copied = export_attachment(staged, *records[i], out_attachments.get(), names[i],
                                        first_of_its_file[i], &links_work);
        if (!copied) {
            errors[k] = std::move(copied).error();
            return false;
        }
        copies[k] = std::move(copied).value();
        return true;
    });
    // The first attachment in the conversation's order that failed decides,
    // as if they had been copied one after the other.
    for (auto& error : errors)
        if (error) return fail(std::move(*error));
    const std::uint64_t attachment_count = copies.size();
    for (auto& copy : copies) receipt.attachments.push_back(std::move(copy));
    std::sort(receipt.attachments.begin(), receipt.attachments.end(),
              [](const FileReceipt& x, const FileReceipt& y) { return x.name < y.name; });
    // The whole hidden folder goes to the disk in one flush before it can
    // appear under its final name (a flush per file costs a delivery of many
    // attachments minutes).
    if (!flush_file_system(folder.get())) return fail(write_failed("the folder cannot be flushed"));

    // The receipts go into the stage before the folder appears, so a
    // delivered folder always has them; a failure below puts back the old.
    auto book = read_receipts(*stage);
    if (!book)
        return fail(
            source_error("consumer_source_changed", "The stage's receipts are unreadable."));
    directory_fd::DirectoryFd stage_fd = directory_fd::open_at(AT_FDCWD, stage->string());
    std::optional<std::string> old_receipts;
    if (entry_kind(*stage / kReceiptsFileName) == FileKind::regular) {
        auto text =
            read_small_file(*stage / kReceiptsFileName, 256u << 20, "consumer_source_changed");
        if (!text) return fail(std::move(text).error());
        old_receipts = *text;
    }
    book->exports.push_back(receipt);
    if (!stage_fd || !write_whole_file(stage_fd.get(), kReceiptsFileName, receipts_json(*book)))
        return fail(output_error("staging_write_failed", "The receipts cannot be written."));
    rollback.receipts(old_receipts);

    std::string hidden_zip;
    if (make_zip) {
        hidden_zip = partial_name(stem, ".zip.partial");
        rollback.hidden_zip(hidden_zip);
        auto zipped = write_share_zip(folder.get(), stem, receipt, parent_fd, hidden_zip);
        if (!zipped) return fail(std::move(zipped).error());
    }

    const mode_t mode = 0777 & ~static_cast<mode_t>(current_umask());
    if (::fchmod(folder.get(), mode) != 0) return fail(write_failed("the folder mode"));
    if (rename_noreplace(parent_fd, hidden, parent_fd, stem) != 0) {
        if (errno == EEXIST) return fail(already_exists());
        return fail(write_failed("the folder cannot be moved into place"));
    }
    rollback.folder_in_place(stem, folder.get());
    if (make_zip) {
        if (::linkat(parent_fd, hidden_zip.c_str(), parent_fd, zip_name.c_str(), 0) != 0) {
            if (errno == EEXIST) return fail(already_exists());
            return fail(write_failed("the ZIP cannot be moved into place"));
        }
        rollback.zip_in_place(zip_name);
    }
    fsync_dir(parent_fd);
    // The reply names the export through the request's name of the folder:
    // should that name lead elsewhere now (the folder moved, or it or a
    // folder above it swapped for a link, while the export was written into
    // it), the reply would name a place where no export is. Until here all
    // of it can be taken back, and is; the stage stays whole, to be
    // delivered again. A move after this point, during the compaction below,
    // which cannot be taken back, is a move of a delivered export.
    test_stop_point("delivery_in_place");
    if (!destination->still_holds(stem, folder.get()))
        return fail(request_error("consumer_export_folder_invalid",
                                  "The destination folder was moved or replaced while the export "
                                  "was written into it."));
    rollback.commit();

    // The delivered folder holds everything now; the stage keeps only its
    // record and the receipts. "extract.json" goes first, so a stage whose
    // compaction was cut short reads as compacted, not as a broken one.
    bool compacted = true;
    if (stage_fd) {
        if (::unlinkat(stage_fd.get(), "extract.json", 0) != 0 && errno != ENOENT)
            compacted = false;
        if (staged) {
            std::atomic<bool> removed_all{true};
            for_each_on_file_workers(present.size(), [&](std::size_t k) {
                const auto& name = records[present[k]]->stage_name;
                if (::unlinkat(staged.get(), name.c_str(), 0) != 0 && errno != ENOENT)
                    removed_all.store(false);
                return true;
            });
            compacted = compacted && removed_all.load();
            if (::unlinkat(stage_fd.get(), "attachments", AT_REMOVEDIR) != 0 && errno != ENOENT)
                compacted = false;
        }
        fsync_dir(stage_fd.get());
    } else {
        compacted = false;
    }
    // The hidden ZIP name goes last: while it is there, the host can tell
    // the ZIP under the final name is this run's (the same file) should the
    // run be cut short before its reply.
    if (make_zip) ::unlinkat(parent_fd, hidden_zip.c_str(), 0);

    const std::string export_folder = join_path(output_parent, stem);
    nlohmann::ordered_json out;
    out["export_folder"] = export_folder;
    out["pdf_path"] = join_path(export_folder, pdf_filename);
    out["attachments_folder"] = join_path(export_folder, "attachments");
    out["zip_path"] = make_zip ? nlohmann::ordered_json(join_path(output_parent, zip_name))
                               : nlohmann::ordered_json(nullptr);
    out["attachment_count"] = attachment_count;
    out["private_stage_compacted"] = compacted;
    return out;
}

}  // namespace pv::engine
