// The interface files compiled into the program: a static exact-key map from
// a URL path ("/index.html") to the file's bytes as one brotli stream. The
// build tool pv-embed-files writes the table; nothing is read from disk and a
// file is decompressed only when it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pv::desktop {

struct EmbeddedFile {
    std::string_view path;  // "/assets/index-<hash>.js"
    const unsigned char* brotli = nullptr;
    std::size_t brotli_size = 0;
};

// The hash that places each key in its slot. The build tool picks a seed
// under which no two keys share a slot, so a lookup compares one candidate.
std::uint64_t embedded_file_hash(std::uint64_t seed, std::string_view key);

struct EmbeddedFileTable {
    std::uint64_t seed = 0;
    // slot -> index into files, or -1 for an empty slot.
    std::span<const std::int16_t> slots;
    std::span<const EmbeddedFile> files;
    // "'sha256-<base64>'" of the decoded script module.
    std::string_view script_hash;

    // The decompressed bytes of the entry whose key equals the path (a "/"
    // put in front when missing), or nothing.
    std::optional<std::string> lookup(std::string_view path) const;
};

// What the page loader serves for a request path: the path itself, then the
// path with ".html", then with "/index.html", and last "/index.html".
struct PageFile {
    std::string path;  // the key that answered
    std::string bytes;
};
std::optional<PageFile> load_page_file(const EmbeddedFileTable& table, std::string_view path);

// The Content-Type the custom scheme sends for a served key.
std::string_view content_type_for(std::string_view path);

// Decompresses one whole brotli stream; nothing when it is not one.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

}  // namespace pv::desktop
