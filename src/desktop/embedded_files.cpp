#include "desktop/embedded_files.h"

#include <brotli/decode.h>

namespace pv::desktop {

std::uint64_t embedded_file_hash(std::uint64_t seed, std::string_view key) {
    // FNV-1a over the key, started from the seed and finished with a
    // splitmix step so that small seed changes move every key.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    std::string out;
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = 0;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               nullptr, nullptr);
        std::size_t size = 0;
        const std::uint8_t* chunk = BrotliDecoderTakeOutput(state, &size);
        if (size > 0) out.append(reinterpret_cast<const char*>(chunk), size);
    }
    // Trailing bytes after the stream's end make it something other than one
    // brotli stream.
    const bool whole = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    BrotliDecoderDestroyInstance(state);
    if (!whole) return std::nullopt;
    return out;
}

std::optional<std::string> EmbeddedFileTable::lookup(std::string_view path) const {
    if (slots.empty() || files.empty()) return std::nullopt;
    std::string key;
    if (path.empty() || path.front() != '/') key.push_back('/');
    key.append(path);
    const std::size_t slot = embedded_file_hash(seed, key) % slots.size();
    const std::int16_t index = slots[slot];
    if (index < 0 || static_cast<std::size_t>(index) >= files.size()) return std::nullopt;
    const EmbeddedFile& file = files[static_cast<std::size_t>(index)];
    if (file.path != key) return std::nullopt;
    return brotli_decompress({file.brotli, file.brotli_size});
}

std::optional<PageFile> load_page_file(const EmbeddedFileTable& table, std::string_view path) {
    const std::string base(path);
    for (const std::string& candidate :
         {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
        if (auto bytes = table.lookup(candidate)) {
            std::string key = candidate.starts_with('/') ? candidate : "/" + candidate;
            return PageFile{std::move(key), std::move(*bytes)};
        }
    }
    return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    static constexpr Type types[] = {
        {".html", "text/html"},   {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},     {".svg", "image/svg+xml"},  {".ttf", "font/ttf"},
        {".woff2", "font/woff2"}, {".txt", "text/plain"},     {".json", "application/json"},
        {".png", "image/png"},    {".ico", "image/x-icon"},
    };
    for (const Type& type : types) {
        if (path.ends_with(type.extension)) return type.mime;
    }
    return "application/octet-stream";
}

}  // namespace pv::desktop
