// Small property lists and backup folders made in the test.
#pragma once

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>

#include "workflow_fixture.h"

namespace pv::test {

inline std::string xml_plist_with(const std::string& key, const std::string& element) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>" +
           key + "</key>" + element + "<key>Other</key><string>x</string></dict></plist>\n";
}

inline std::string xml_date(const std::string& key, const std::string& iso) {
    return xml_plist_with(key, "<date>" + iso + "</date>");
}

inline std::string xml_string(const std::string& key, const std::string& text) {
    return xml_plist_with(key, "<string>" + text + "</string>");
}

// A binary property list with one date, seconds since 1970.
inline std::string binary_date(const std::string& key, long unix_seconds) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, key.c_str(),
                        plist_new_date(static_cast<int32_t>(unix_seconds - 978307200L), 0));
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &data, &length);
    std::string out(data, length);
    free(data);
    plist_free(dict);
    return out;
}

// Sets a folder's modification time (seconds since 1970, plus nanoseconds).
inline void set_mtime(const std::string& path, long seconds, long nanos = 0) {
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = nanos;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A backup folder holding `marker` ("Manifest.db" and the like).
inline std::string make_backup(const std::string& folder, const std::string& marker = "Manifest.db",
                               const std::string& marker_content = "") {
    make_dirs(folder);
    write_file(folder + "/" + marker, marker_content);
    return folder;
}

}  // namespace pv::test
