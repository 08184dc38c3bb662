// pv-embed-files: compiles the built interface folder and the default window
// icon into a C++ source. Every file becomes one brotli stream (quality 11,
// 22-bit window), the keys get a collision-free slot table, the script
// module's SHA-256 becomes the content-security hash, and the 32 x 32 icon
// PNG is decoded to straight RGBA here, so the program decodes nothing at
// start-up.
//
//   pv-embed-files <dist-dir> <icon-png> <output.cpp>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/embedded_files.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string key;
    std::string content;
    std::vector<unsigned char> brotli;
};

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return static_cast<bool>(in) || in.eof();
}

std::vector<unsigned char> compress(const std::string& content) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(content.size()) + 1024);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, content.size(),
                               reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                               out.data())) {
        return {};
    }
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& script) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

bool decode_icon(const std::string& path, std::vector<unsigned char>& rgba, int& width,
                 int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

void write_bytes(std::ostream& out, const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out << static_cast<unsigned>(data[i]) << (i + 1 < size ? "," : "");
        if (i % 24 == 23) out << '\n';
    }
}

std::string cpp_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: pv-embed-files <dist-dir> <icon-png> <output.cpp>\n";
        return 2;
    }
    const fs::path dist = argv[1];
    std::vector<Entry> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dist, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file()) continue;
        Entry entry;
        entry.key = "/" + fs::relative(it->path(), dist).generic_string();
        if (!read_file(it->path(), entry.content)) {
            std::cerr << "pv-embed-files: cannot read " << it->path() << "\n";
            return 1;
        }
        entry.brotli = compress(entry.content);
        if (entry.brotli.empty()) {
            std::cerr << "pv-embed-files: cannot compress " << entry.key << "\n";
            return 1;
        }
        entries.push_back(std::move(entry));
    }
    if (error) {
        std::cerr << "pv-embed-files: cannot list " << dist << ": " << error.message() << "\n";
        return 1;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });

    const Entry* script = nullptr;
    bool has_index = false;
    for (const Entry& entry : entries) {
        if (entry.key == "/index.html") has_index = true;
        if (entry.key.starts_with("/assets/") && entry.key.ends_with(".js")) {
            if (script != nullptr) {
                std::cerr << "pv-embed-files: more than one script module in " << dist << "\n";
                return 1;
            }
            script = &entry;
        }
    }
    if (!has_index || script == nullptr) {
        std::cerr << "pv-embed-files: " << dist
                  << " holds no built interface (index.html and one script module)\n";
        return 1;
    }

    std::size_t slot_count = 1;
    while (slot_count < entries.size() * 2) slot_count *= 2;
    std::uint64_t seed = 1;
    std::vector<std::int16_t> slots;
    for (;; ++seed) {
        slots.assign(slot_count, -1);
        bool collision = false;
        for (std::size_t i = 0; i < entries.size() && !collision; ++i) {
            auto& slot = slots[pv::desktop::embedded_file_hash(seed, entries[i].key) % slot_count];
            if (slot >= 0) collision = true;
            slot = static_cast<std::int16_t>(i);
        }
        if (!collision) break;
    }

    std::vector<unsigned char> rgba;
    int width = 0, height = 0;
    if (!decode_icon(argv[2], rgba, width, height) || width != 32 || height != 32) {
        std::cerr << "pv-embed-files: " << argv[2] << " is not a 32 x 32 PNG\n";
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by pv-embed-files from the built interface; do not edit.\n"
        << "#include <cstdint>\n\n#include \"app_context/embedded_data.h\"\n\n"
        << "namespace pv::app_context {\nnamespace {\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "// " << entries[i].key << ": " << entries[i].content.size() << " bytes\n"
            << "const unsigned char file_" << i << "[] = {\n";
        write_bytes(out, entries[i].brotli.data(), entries[i].brotli.size());
        out << "};\n\n";
    }
    out << "const desktop::EmbeddedFile files[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "    {" << cpp_string(entries[i].key) << ", file_" << i << ", sizeof file_" << i
            << "},\n";
    }
    out << "};\n\nconst std::int16_t slots[] = {";
    for (std::size_t i = 0; i < slots.size(); ++i)
        out << slots[i] << (i + 1 < slots.size() ? ", " : "");
    out << "};\n\nconst unsigned char icon_rgba[] = {\n";
    write_bytes(out, rgba.data(), rgba.size());
    out << "};\n\n}  // namespace\n\n"
        << "const desktop::EmbeddedFileTable& embedded_file_table() {\n"
        << "    static const desktop::EmbeddedFileTable table{" << seed << "ULL, slots, files, "
        << cpp_string(script_hash(script->content)) << "};\n"
        << "    return table;\n}\n\n"
        << "desktop::Icon default_window_icon() { return {" << width << ", " << height
        << ", icon_rgba}; }\n\n}  // namespace pv::app_context\n";

    // Written only when it changed, so an unchanged interface rebuilds nothing.
    const std::string text = out.str();
    std::string previous;
    if (read_file(argv[3], previous) && previous == text) return 0;
    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) {
        std::cerr << "pv-embed-files: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
