#include "render/hostile_pictures.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "render/conversation_stage_fixture.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

namespace fs = std::filesystem;

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string le16(int v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

// A gradient row of RGB pixels.
void gradient_row(std::vector<unsigned char>& row, int width, int y, int height) {
    for (int x = 0; x < width; ++x) {
        row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(40 + 170 * x / width);
        row[static_cast<std::size_t>(x) * 3 + 1] =
            static_cast<unsigned char>(90 + 120 * y / height);
        row[static_cast<std::size_t>(x) * 3 + 2] =
            static_cast<unsigned char>(200 - 150 * x / width);
    }
}

}  // namespace

std::string jpeg_declaring(int width, int height, bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(16 * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        gradient_row(row, 16, static_cast<int>(cinfo.next_scanline), 16);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string jpeg(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    // SOFn: FF Cn, length, precision, height, width.
    const std::string sof = progressive ? "\xFF\xC2" : "\xFF\xC0";
    const std::size_t at = jpeg.find(sof);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return jpeg;
    jpeg[at + 5] = static_cast<char>(height >> 8);
    jpeg[at + 6] = static_cast<char>(height & 0xFF);
    jpeg[at + 7] = static_cast<char>(width >> 8);
    jpeg[at + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

std::string png_declaring(std::uint32_t width, std::uint32_t height, bool interlaced) {
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00", 4) +
                       std::string(1, interlaced ? '\x01' : '\x00');
    // A few kilobytes of rows of zeros, compressed.
    std::vector<unsigned char> raw(4096, 0);
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    std::string idat(length, '\0');
    compress(reinterpret_cast<Bytef*>(idat.data()), &length, raw.data(),
             static_cast<uLong>(raw.size()));
    idat.resize(length);
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", "");
}

std::string gif_declaring(int width, int height) {
    std::string gif = "GIF89a" + le16(width) + le16(height);
    gif += std::string("\x80\x00\x00", 3);  // a global table of two colours
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif += "\x2C" + le16(0) + le16(0) + le16(width) + le16(height) + std::string(1, '\0');
    gif += std::string("\x02\x02\x4C\x01\x00", 5);  // LZW: a clear code and a pixel, then nothing
    gif += "\x3B";
    return gif;
}

std::string heic_declaring(std::uint32_t width, std::uint32_t height) {
    TempFolder folder;
    const fs::path heic = folder.path() / "small.heic";
    if (run_command("convert -size 64x48 gradient:seagreen-white '" + heic.string() + "'") != 0)
        return "";
    std::string bytes = read_file(heic);
    // ispe: size, "ispe", version and flags, width, height.
    for (std::size_t at = bytes.find("ispe"); at != std::string::npos;
         at = bytes.find("ispe", at + 4)) {
        if (at + 16 > bytes.size()) break;
        bytes.replace(at + 8, 8, be32(width) + be32(height));
    }
    return bytes;
}

void write_large_png(const fs::path& path, int width, int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        gradient_row(row, width, y, height);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace pv::engine::testing
