#include "updates/bundle_installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace pv::updates {
namespace {

namespace fs = std::filesystem;

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// The entry name as components, "." and empty ones dropped; none when the
// name is absolute, empty or climbs with "..".
std::optional<std::vector<std::string>> entry_components(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

// A link target stays inside the top-level folder when, read from the
// link's own folder, it never climbs above that folder. ".." may only lead
// the target: after a name, which may itself be a link, climbing could leave
// the tree even though the text does not. The folders that hold a link are
// real folders (the disk writer refuses to write through a link), so the
// leading ".." steps are exact, and every link checked this way lands inside.
bool link_stays_inside(const std::vector<std::string>& entry, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    // Depth below the top-level folder of the folder that holds the link.
    long depth = static_cast<long>(entry.size()) - 2;
    bool named = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        std::string_view part = target.substr(start, end - start);
        if (part == "..") {
            if (named || --depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            named = true;
        }
        start = end + 1;
    }
    return true;
}

bool runnable_file(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

class StagingFolder {
  public:
    explicit StagingFolder(std::string path) : path_(std::move(path)) {}
    ~StagingFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

Status<std::string> unpack(std::string_view bytes, const std::string& staging,
                           const ArchiveLimits& limits, std::string* top_name) {
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) return fail(std::string("libarchive unavailable"));
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return fail(std::string("not a gzip-compressed tar archive"));
    }
    // The names were checked already; these flags keep the disk writer from
    // following a link that an earlier entry planted.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    std::size_t entries = 0;
    std::size_t unpacked = 0;
    bool saw_top = false;
    archive_entry* entry = nullptr;
    while (true) {
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return fail(std::string("archive header unreadable"));
        if (++entries > limits.max_entries) return fail(std::string("too many archive entries"));
        const char* raw_name = archive_entry_pathname(entry);
        if (raw_name == nullptr) return fail(std::string("entry without a name"));
        auto parts = entry_components(raw_name);
        if (!parts) return fail("unsafe entry name: " + std::string(raw_name));
        if (top_name->empty()) *top_name = (*parts)[0];
        if ((*parts)[0] != *top_name) return fail(std::string("more than one top-level folder"));

        const mode_t type = archive_entry_filetype(entry);
        const mode_t mode = archive_entry_perm(entry);
        if (archive_entry_hardlink(entry) != nullptr) return fail(std::string("hard link entry"));
        if (mode & (S_ISUID | S_ISGID)) return fail(std::string("setuid or setgid entry"));
        if (parts->size() == 1) {
            if (type != AE_IFDIR) return fail(std::string("top-level entry is not a folder"));
            saw_top = true;
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !link_stays_inside(*parts, target)) {
                return fail("link out of the tree: " + std::string(raw_name));
            }
        } else if (type == AE_IFREG) {
            const la_int64_t size = archive_entry_size(entry);
            if (size < 0 || static_cast<std::size_t>(size) > limits.max_unpacked_bytes - unpacked) {
                return fail(std::string("archive unpacks beyond its cap"));
            }
            unpacked += static_cast<std::size_t>(size);
        } else if (type != AE_IFDIR) {
            return fail("device, pipe or socket entry: " + std::string(raw_name));
        }

        std::string target = staging;
        for (const auto& part : *parts) target += "/" + part;
        archive_entry_set_pathname(entry, target.c_str());
        archive_entry_set_perm(entry, mode & 0777);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return fail("cannot write " + std::string(raw_name) + ": " +
                        archive_error_string(writer.get()));
        }
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            std::size_t written = 0;
            while (true) {
                const int rb = archive_read_data_block(reader.get(), &block, &length, &offset);
                if (rb == ARCHIVE_EOF) break;
                if (rb != ARCHIVE_OK) return fail(std::string("archive data unreadable"));
                written += length;
                if (written > static_cast<std::size_t>(archive_entry_size(entry))) {
                    return fail(std::string("entry longer than its header says"));
                }
                if (archive_write_data_block(writer.get(), block, length, offset) != ARCHIVE_OK) {
                    return fail(std::string("cannot write entry data"));
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return fail(std::string("cannot finish entry"));
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return fail(std::string("cannot finish unpacking"));
    }
    if (top_name->empty()) return fail(std::string("empty archive"));
    (void)saw_top;  // a top folder without its own entry is created by the writer
    return Ok{};
}

}  // namespace

std::optional<std::string> installed_bundle_dir() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::nullopt;
    buffer[length] = '\0';
    std::error_code error;
    const fs::path exe = fs::canonical(buffer, error);
    if (error) return std::nullopt;
    return exe.parent_path().string();
}

Status<std::string> install_release_archive(std::string_view archive_bytes,
                                            const std::string& bundle_dir, ArchiveLimits limits) {
    std::error_code error;
    const fs::path bundle = fs::canonical(bundle_dir, error);
    if (error || !fs::is_directory(bundle) || bundle == bundle.root_path()) {
        return fail(std::string("installed bundle is not a folder"));
    }
    const fs::path parent = bundle.parent_path();
    // Both the bundle and the folder that holds it change in the exchange;
    // refusing here leaves everything as it was.
    if (::access(bundle.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0) {
        return fail(std::string("installed bundle is not writable"));
    }
    std::string pattern = (parent / ".palvatrenook-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail(std::string("cannot make the unpacking folder"));
    }
    StagingFolder staging(pattern);

    std::string top;
    auto unpacked = unpack(archive_bytes, staging.path(), limits, &top);
    if (!unpacked) return unpacked;
    const fs::path fresh = fs::path(staging.path()) / top;
    struct stat st {};
    if (::lstat(fresh.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail(std::string("archive holds no bundle folder"));
    }
    if (!runnable_file(fresh / std::string(kBundleHostProgram)) ||
        !runnable_file(fresh / std::string(kBundleEngineProgram))) {
        return fail(std::string("bundle lacks a runnable host or engine"));
    }
    // Flush the new bundle before it becomes the installed one.
    if (int fd = ::open(staging.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0) {
        return fail(std::string("cannot exchange the bundles"));
    }
    // The staging folder now holds the old bundle and goes with it.
    return Ok{};
}

}  // namespace pv::updates
