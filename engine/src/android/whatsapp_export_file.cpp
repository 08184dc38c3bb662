#include "android/whatsapp_export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "android/export_text.h"
#include "core/files.h"

namespace pv::engine::android {
namespace {

// Codes of the host's list. A file that cannot be used as an export gets the
// one whose sentence sends the user back to the export file (the SMS reader
// does the same with "consumer_source_missing"); the message says which
// fault it was. Too large has no sentence of its own that fits.
constexpr ErrorCode kUnreadable = "whatsapp_android_export_missing";
constexpr ErrorCode kNotAnExport = "whatsapp_android_export_missing";
constexpr ErrorCode kTooLarge = "source_snapshot_too_large";

EngineError unreadable(std::string message) {
    return source_error(kUnreadable, std::move(message));
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool unsafe_entry_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    if (name.find('\0') != std::string::npos) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

bool ignored_entry_name(const std::string& name) {
    if (name.rfind("__MACOSX/", 0) == 0) return true;
    const std::size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return base.empty() || base.rfind("._", 0) == 0 || base == ".DS_Store";
}

std::string folder_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool looks_like_zip(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {0, 0, 0, 0};
    in.read(magic, 4);
    return in.gcount() == 4 && magic[0] == 'P' && magic[1] == 'K' &&
           ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

}  // namespace

struct WhatsAppExportFile::Archive {
    zip_t* handle = nullptr;
    ~Archive() {
        if (handle) zip_discard(handle);
    }
};

WhatsAppExportFile::WhatsAppExportFile(WhatsAppExportFile&&) noexcept = default;
WhatsAppExportFile& WhatsAppExportFile::operator=(WhatsAppExportFile&&) noexcept = default;
WhatsAppExportFile::~WhatsAppExportFile() = default;

EngineResult<WhatsAppExportFile> WhatsAppExportFile::open(const std::filesystem::path& path) {
    const FileKind kind = entry_kind(path);
    if (kind == FileKind::missing) {
        return fail(source_error("whatsapp_android_export_missing",
                                 "the WhatsApp export file does not exist"));
    }
    if (kind != FileKind::regular) {
        return fail(source_error("whatsapp_android_export_missing",
                                 "the WhatsApp export is not a regular file"));
    }
    WhatsAppExportFile file;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) file.modified_ = info.st_mtime;
    if (!looks_like_zip(path)) {
        if (::lstat(path.c_str(), &info) == 0 &&
            static_cast<std::uint64_t>(info.st_size) > kMaxChatTextBytes) {
            return fail(source_error(kTooLarge, "the WhatsApp chat text is larger than 512 MiB"));
        }
        auto text = read_small_file(path, kMaxChatTextBytes, kUnreadable);
        if (!text) return fail(std::move(text.error()));
        file.chat_text_ = std::move(text.value());
        return file;
    }

    // Not ZIP_CHECKCONS: real exports often differ between local and central
    // headers; every entry's CRC and size are still checked as it is read.
    int error_code = 0;
    zip_t* handle = zip_open(path.c_str(), ZIP_RDONLY, &error_code);
    if (!handle) return fail(unreadable("the WhatsApp export ZIP cannot be opened"));
    file.archive_ = std::make_unique<Archive>();
    file.archive_->handle = handle;

    struct Entry {
        zip_uint64_t index;
        std::string name;
        std::uint64_t size;
        std::optional<std::time_t> modified;
    };
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(handle, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(handle, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
            return fail(unreadable("an entry of the WhatsApp export ZIP cannot be read"));
        }
        std::string name = stat.name;
        if (unsafe_entry_name(name)) {
            return fail(source_error("unsafe_attachment_path",
                                     "the WhatsApp export ZIP holds an entry outside its folder"));
        }
        if (ignored_entry_name(name) || name.back() == '/') continue;
        std::optional<std::time_t> modified;
        if (stat.valid & ZIP_STAT_MTIME) modified = stat.mtime;
        entries.push_back({static_cast<zip_uint64_t>(i), std::move(name), stat.size, modified});
    }

    std::vector<const Entry*> texts;
    for (const Entry& entry : entries) {
        if (ends_with(lower(entry.name), ".txt")) texts.push_back(&entry);
    }
    if (texts.size() > 1) {
        std::vector<const Entry*> named;
        for (const Entry* entry : texts) {
            const std::size_t slash = entry->name.rfind('/');
            const std::string base =
                slash == std::string::npos ? entry->name : entry->name.substr(slash + 1);
            if (base == "_chat.txt" || base.rfind("WhatsApp", 0) == 0) named.push_back(entry);
        }
        texts = named;
    }
    if (texts.size() != 1) {
        return fail(source_error(kNotAnExport,
                                 "the WhatsApp export ZIP does not hold exactly one chat text"));
    }
    const Entry& chat = *texts.front();
    if (chat.size > kMaxChatTextBytes) {
        return fail(source_error(kTooLarge, "the chat text of the WhatsApp export is too large"));
    }
    if (chat.modified) file.modified_ = chat.modified;
    file.chat_entry_name_ = chat.name.substr(folder_of(chat.name).size());
    zip_file_t* chat_file = zip_fopen_index(handle, chat.index, 0);
    if (!chat_file) return fail(unreadable("the chat text of the WhatsApp export cannot be read"));
    std::string text;
    text.resize(static_cast<std::size_t>(chat.size));
    zip_int64_t got = zip_fread(chat_file, text.data(), chat.size);
    char extra = 0;
    const zip_int64_t more = zip_fread(chat_file, &extra, 1);
    zip_fclose(chat_file);
    if (got < 0 || static_cast<std::uint64_t>(got) != chat.size || more != 0) {
        return fail(unreadable("the chat text of the WhatsApp export is damaged"));
    }
    file.chat_text_ = std::move(text);

    const std::string folder = folder_of(chat.name);
    std::uint64_t declared_total = 0;
    for (const Entry& entry : entries) {
        if (&entry == &chat || folder_of(entry.name) != folder) continue;
        if (entry.size > kMaxMediumBytes) continue;  // never extracted: reported missing
        declared_total += entry.size;
        file.media_[to_nfc(entry.name.substr(folder.size()))].push_back({entry.index, entry.size});
    }
    if (declared_total > kMaxMediaTotalBytes) {
        return fail(source_error(kTooLarge, "the media of the WhatsApp export are too large"));
    }
    return file;
}

const std::vector<WhatsAppExportFile::Medium>* WhatsAppExportFile::copies_of(
    const std::string& name) const {
    auto it = media_.find(name);
    if (it == media_.end()) it = media_.find(to_nfc(name));
    return it == media_.end() ? nullptr : &it->second;
}

bool WhatsAppExportFile::has_medium(const std::string& name) const {
    return copies_of(name) != nullptr;
}

std::size_t WhatsAppExportFile::medium_count(const std::string& name) const {
    const auto* copies = copies_of(name);
    return copies ? copies->size() : 0;
}

std::uint64_t WhatsAppExportFile::medium_size(const std::string& name, std::size_t copy) const {
    const auto* copies = copies_of(name);
    return copies && copy < copies->size() ? (*copies)[copy].size : 0;
}

EngineResult<std::uint64_t> WhatsAppExportFile::extract_medium(const std::string& name,
                                                               const std::filesystem::path& target,
                                                               std::size_t copy) {
    const auto* copies = copies_of(name);
    if (!archive_ || !copies || copy >= copies->size()) {
        return fail(
            source_error("whatsapp_attachment_source_missing", "the export holds no such medium"));
    }
    const std::uint64_t index = (*copies)[copy].index;
    const std::uint64_t declared = (*copies)[copy].size;
    zip_file_t* in = zip_fopen_index(archive_->handle, index, 0);
    if (!in) return fail(unreadable("a medium of the WhatsApp export cannot be read"));
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        zip_fclose(in);
        return fail(output_error("attachment_write_failed", "an attachment cannot be created"));
    }
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    bool failed_read = false;
    bool failed_write = false;
    for (;;) {
        const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
        if (n < 0) {
            failed_read = true;
            break;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // Inflating past the declared size is a lying archive.
        if (total > declared || extracted_total_ + total > kMaxMediaTotalBytes) {
            failed_read = true;
            break;
        }
        const char* p = buffer.data();
        zip_int64_t left = n;
        while (left > 0) {
            const ssize_t w = ::write(fd, p, static_cast<std::size_t>(left));
            if (w <= 0) {
                failed_write = true;
                break;
            }
            p += w;
            left -= w;
        }
        if (failed_write) break;
    }
    zip_fclose(in);
    if (::close(fd) != 0) failed_write = true;
    if (failed_read || failed_write || total != declared) {
        ::unlink(target.c_str());
        if (failed_write) {
            return fail(output_error("attachment_write_failed", "an attachment cannot be written"));
        }
        return fail(unreadable("a medium of the WhatsApp export is damaged"));
    }
    extracted_total_ += total;
    return total;
}

}  // namespace pv::engine::android
