// Release archives for the tests, written with libarchive: gzip-compressed
// tar (pax) with exactly the entries a test asks for, unsafe ones included.
#pragma once

#include <string>
#include <vector>

namespace pv::test {

struct TarEntry {
    enum class Kind { File, Folder, Symlink, Hardlink, Fifo };
    TarEntry(Kind k, std::string n, std::string c = "", std::string l = "", int m = 0644)
        : kind(k), name(std::move(n)), content(std::move(c)), link(std::move(l)), mode(m) {}
    Kind kind = Kind::File;
    std::string name;
    std::string content;  // File
    std::string link;     // Symlink or Hardlink target
    int mode = 0644;
};

std::string make_tar_gz(const std::vector<TarEntry>& entries);

// A bundle folder `top` holding a runnable host and engine; the host is a
// shell script that writes its arguments into the file $PV_TEST_MARKER.
std::vector<TarEntry> runnable_bundle_entries(const std::string& top, const std::string& tag);

}  // namespace pv::test
