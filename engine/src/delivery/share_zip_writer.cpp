#include "delivery/share_zip_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "core/sha256.h"
#include "delivery/export_files.h"
#include "delivery/zip_file_target.h"

namespace pv::engine {
namespace {

EngineError changed(ErrorCode code, const std::string& what) {
    return source_error(code, "The saved export has changed: " + what);
}

EngineError zip_failed(const std::string& what) {
    return output_error("consumer_share_zip_failed", "The share ZIP could not be written: " + what);
}

// Names in a directory (".", ".." left out); false when it cannot be listed.
bool list_names(int dir_fd, std::vector<std::string>* names) {
    int fd = ::dup(dir_fd);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

EngineStatus check_file(int dir_fd, const FileReceipt& f, ErrorCode missing_code,
                        ErrorCode size_code, ErrorCode hash_code) {
    Digest digest;
    ReadStatus status = hash_entry(dir_fd, f.name, &digest);
    if (status != ReadStatus::ok) return fail(changed(missing_code, f.name + " is missing"));
    if (digest.size != f.size_bytes) return fail(changed(size_code, f.name + " changed size"));
    if (digest.sha256 != f.sha256) return fail(changed(hash_code, f.name + " was changed"));
    return Ok{};
}

bool compressed_already(const std::string& name) {
    static const std::set<std::string> kinds{"jpg",  "jpeg", "heic", "heif", "png", "gif",
                                             "webp", "mp4",  "mov",  "m4a",  "m4v", "mp3",
                                             "aac",  "opus", "ogg",  "3gp",  "zip", "pdf"};
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return kinds.count(ext) > 0;
}

// A libzip source that opens its file only when libzip reads it (so a
// thousand attachments never hold a thousand descriptors) and never through
// a link.
struct FileSource {
    int dir_fd;
    std::string name;
    std::uint64_t size;
    time_t mtime;
    int fd = -1;
    zip_error_t error{};
};

zip_int64_t file_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* s = static_cast<FileSource*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN: {
            s->fd = ::openat(s->dir_fd, s->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (s->fd < 0 || ::fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                zip_error_set(&s->error, ZIP_ER_OPEN, errno);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_READ: {
            for (;;) {
                ssize_t n = ::read(s->fd, data, length);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    zip_error_set(&s->error, ZIP_ER_READ, errno);
                    return -1;
                }
                return n;
            }
        }
        case ZIP_SOURCE_CLOSE:
            if (s->fd >= 0) ::close(s->fd);
            s->fd = -1;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = s->size;
            st->mtime = s->mtime;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, length);
        case ZIP_SOURCE_FREE:
            if (s->fd >= 0) ::close(s->fd);
            zip_error_fini(&s->error);
            delete s;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

struct Entry {
    std::string name;  // inside the ZIP
    bool directory = false;
    int dir_fd = -1;
    const FileReceipt* file = nullptr;
};

bool add_entry(zip_t* zip, const Entry& e, time_t mtime) {
    zip_int64_t index;
    if (e.directory) {
        index = zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0) return false;
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(040755) << 16);
    } else {
        auto* state = new FileSource{e.dir_fd, e.file->name, e.file->size_bytes, mtime};
        zip_error_init(&state->error);
        zip_source_t* source = zip_source_function(zip, file_source, state);
        if (!source) {
            zip_error_fini(&state->error);
            delete state;
            return false;
        }
        index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                 compressed_already(e.name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(0100644) << 16);
    }
    return zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), mtime, 0) == 0;
}

// Reads the finished ZIP back from its file: exactly these entries, in this
// order, with the receipts' bytes.
bool verify_zip(int fd, const std::vector<Entry>& entries) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    int error = 0;
    zip_t* zip = zip_fdopen(copy, ZIP_CHECKCONS, &error);  // owns the copy from here
    if (!zip) {
        ::close(copy);
        return false;
    }
    bool ok = zip_get_num_entries(zip, 0) == static_cast<zip_int64_t>(entries.size());
    std::vector<char> buffer(1 << 20);
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        const char* name = zip_get_name(zip, i, ZIP_FL_ENC_RAW);
        if (!name || entries[i].name != name) {
            ok = false;
            break;
        }
        if (entries[i].directory) continue;
        zip_file_t* file = zip_fopen_index(zip, i, 0);
        if (!file) {
            ok = false;
            break;
        }
        Sha256 hash;
        std::uint64_t size = 0;
        for (;;) {
            zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            hash.update(buffer.data(), static_cast<std::size_t>(n));
            size += static_cast<std::uint64_t>(n);
        }
        zip_fclose(file);
        if (!ok || size != entries[i].file->size_bytes ||
            hash.finish_hex() != entries[i].file->sha256)
            ok = false;
    }
    zip_discard(zip);
    return ok;
}

}  // namespace

EngineStatus check_export_folder(int folder_fd, const ExportReceipt& receipt) {
    struct stat st {};
    if (::fstatat(folder_fd, receipt.pdf.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return fail(changed("consumer_pdf_missing_or_unsafe", "the PDF is missing"));
    Digest pdf;
    if (hash_entry(folder_fd, receipt.pdf.name, &pdf) != ReadStatus::ok)
        return fail(changed("consumer_pdf_missing_or_unsafe", "the PDF cannot be read"));
    if (pdf.size != receipt.pdf.size_bytes || pdf.sha256 != receipt.pdf.sha256)
        return fail(changed("consumer_pdf_invalid", "the PDF was changed"));

    directory_fd::DirectoryFd attachments = directory_fd::open_at(folder_fd, "attachments");
    if (!attachments)
        return fail(changed("consumer_export_folder_invalid", "the attachments folder is missing"));
    for (const FileReceipt& f : receipt.attachments) {
        auto checked = check_file(attachments.get(), f, "attachment_source_missing_or_unsafe",
                                  "attachment_size_mismatch", "attachment_hash_mismatch");
        if (!checked) return checked;
    }

    std::vector<std::string> top, inner;
    if (!list_names(folder_fd, &top) || !list_names(attachments.get(), &inner))
        return fail(changed("consumer_export_folder_invalid", "the folder cannot be listed"));
    for (const std::string& name : top)
        if (name != receipt.pdf.name && name != "attachments")
            return fail(changed("unexpected_consumer_export_file", name + " was added"));
    std::set<std::string> expected;
    for (const FileReceipt& f : receipt.attachments) expected.insert(f.name);
    for (const std::string& name : inner)
        if (!expected.count(name))
            return fail(changed("unexpected_consumer_attachment", name + " was added"));
    return Ok{};
}

EngineStatus write_share_zip(int folder_fd, const std::string& folder_name,
                             const ExportReceipt& receipt, int out_dir_fd,
                             const std::string& zip_name) {
    directory_fd::DirectoryFd attachments = directory_fd::open_at(folder_fd, "attachments");
    if (!attachments)
        return fail(changed("consumer_export_folder_invalid", "the attachments folder is missing"));
    std::vector<const FileReceipt*> sorted;
    for (const FileReceipt& f : receipt.attachments) sorted.push_back(&f);
    std::sort(sorted.begin(), sorted.end(),
              [](const FileReceipt* a, const FileReceipt* b) { return a->name < b->name; });
    std::vector<Entry> entries;
    entries.push_back({folder_name + "/", true});
    entries.push_back({folder_name + "/" + receipt.pdf.name, false, folder_fd, &receipt.pdf});
    entries.push_back({folder_name + "/attachments/", true});
    for (const FileReceipt* f : sorted)
        entries.push_back({folder_name + "/attachments/" + f->name, false, attachments.get(), f});

    const int fd = ::openat(out_dir_fd, zip_name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return fail(zip_failed("the file cannot be created"));
    auto give_up = [&](EngineError error) -> EngineStatus {
        ::close(fd);
        ::unlinkat(out_dir_fd, zip_name.c_str(), 0);
        return fail(std::move(error));
    };
    const time_t mtime = static_cast<time_t>(receipt.delivered_utc_ms / 1000);
    zip_t* zip = open_zip_in_file(fd);
    if (!zip) return give_up(zip_failed("the archive cannot be started"));
    for (const Entry& e : entries) {
        if (!add_entry(zip, e, mtime)) {
            zip_discard(zip);
            return give_up(zip_failed("an entry cannot be added"));
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return give_up(zip_failed("the archive cannot be finished"));
    }
    if (!verify_zip(fd, entries))
        return give_up(
            changed("attachment_hash_mismatch", "a file changed while the ZIP was written"));
    if (::fsync(fd) != 0) return give_up(zip_failed("the archive cannot be flushed"));
    if (::close(fd) != 0) {
        ::unlinkat(out_dir_fd, zip_name.c_str(), 0);
        return fail(zip_failed("the archive cannot be flushed"));
    }
    return Ok{};
}

}  // namespace pv::engine
