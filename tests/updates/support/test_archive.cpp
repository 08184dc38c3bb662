#include "test_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

namespace pv::test {

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    std::string out;
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* user, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_mtime(entry, std::time(nullptr), 0);
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
            case TarEntry::Kind::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case TarEntry::Kind::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case TarEntry::Kind::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.link.c_str());
                break;
            case TarEntry::Kind::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.link.c_str());
                break;
            case TarEntry::Kind::Fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        archive_write_header(writer, entry);
        if (e.kind == TarEntry::Kind::File && !e.content.empty()) {
            archive_write_data(writer, e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

std::vector<TarEntry> runnable_bundle_entries(const std::string& top, const std::string& tag) {
    using K = TarEntry::Kind;
    const std::string host =
        "#!/bin/sh\nprintf '%s %s\\n' '" + tag + "' \"$*\" > \"$PV_TEST_MARKER\"\n";
    return {
        {K::Folder, top + "/", "", "", 0755},
        {K::File, top + "/palvatrenook", host, "", 0755},
        {K::Folder, top + "/resources/", "", "", 0755},
        {K::Folder, top + "/resources/palvatrenook-extract-engine/", "", "", 0755},
        {K::File, top + "/resources/palvatrenook-extract-engine/palvatrenook-extract-engine",
         "#!/bin/sh\nexit 0\n", "", 0755},
        {K::Symlink, top + "/resources/engine-link", "",
         "palvatrenook-extract-engine/palvatrenook-extract-engine", 0777},
    };
}

}  // namespace pv::test
