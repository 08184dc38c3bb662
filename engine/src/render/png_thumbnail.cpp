#include "render/png_thumbnail.h"

#include <png.h>

#include <algorithm>
#include <cstdint>

namespace pv::render::pictures {
namespace {

void png_fatal(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// Non-interlaced pictures are averaged down row by row as they are read. An
// interlaced one is whole only after its last pass; its first pass is every
// eighth pixel of every eighth row, so when that covers the thumbnail it is
// averaged down alone, as it is read, and the later passes are read (a
// damaged file is still found) but not kept. Otherwise (a picture less than
// eight times the thumbnail's size) it is read into one buffer and averaged
// from there.
bool png_decode_into(const PictureFile& file, Size box, Decoding* out, const char** why) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fatal, png_warning_ignored);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.stream());
    png_read_info(png, info);
    const std::uint64_t declared_width = png_get_image_width(png, info);
    const std::uint64_t declared_height = png_get_image_height(png, info);
    if (declared_width == 0 || declared_height == 0 ||
        declared_width * declared_height > kMaxFullDecodePixels) {
        *why = "too_large";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const auto width = static_cast<int>(declared_width);
    const auto height = static_cast<int>(declared_height);
    out->size = fit_into(width, height, box);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const bool first_pass_covers = interlaced &&
                                   static_cast<int>(PNG_PASS_COLS(width, 0)) >= out->size.width &&
                                   static_cast<int>(PNG_PASS_ROWS(height, 0)) >= out->size.height;
    const bool whole = interlaced && !first_pass_covers;
    const int source_width = first_pass_covers ? static_cast<int>(PNG_PASS_COLS(width, 0)) : width;
    const int source_height =
        first_pass_covers ? static_cast<int>(PNG_PASS_ROWS(height, 0)) : height;
    out->memory = reserve_decode_memory(png_decode_bytes(declared_width, declared_height, whole) +
                                        shrink_bytes(static_cast<std::uint64_t>(source_width),
                                                     out->size.width, out->size.height, 4));
    if (!out->memory) {
        *why = "too_large";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Every form becomes 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = whole ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    if (png_get_rowbytes(png, info) != row_bytes) png_error(png, "unexpected row size");
    out->shrinker = std::make_unique<PixelShrinker>(source_width, source_height, out->size.width,
                                                    out->size.height, 4);
    if (whole) {
        out->rows.resize(row_bytes * static_cast<std::size_t>(height));
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row(png, out->rows.data() + row_bytes * y, nullptr);
        for (int y = 0; y < height; ++y) out->shrinker->add_row(out->rows.data() + row_bytes * y);
    } else if (first_pass_covers) {
        out->rows.resize(row_bytes);
        for (int pass = 0; pass < 7; ++pass) {
            if (PNG_PASS_COLS(width, pass) == 0) continue;
            const auto rows = static_cast<int>(PNG_PASS_ROWS(height, pass));
            for (int y = 0; y < rows; ++y) {
                png_read_row(png, out->rows.data(), nullptr);
                if (pass == 0) out->shrinker->add_row(out->rows.data());
            }
        }
    } else {
        out->rows.resize(row_bytes);
        for (int y = 0; y < height; ++y) {
            png_read_row(png, out->rows.data(), nullptr);
            out->shrinker->add_row(out->rows.data());
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

pv::Result<Thumbnail, std::string> png_thumbnail(const PictureFile& file, Size box) {
    // The size its header declares, before libpng (which refuses sides
    // over a million pixels as an error like any other).
    const Bytes head = file.head(24);
    if (head.size() < 24) return pv::fail(std::string("corrupt"));
    auto be32 = [&](std::size_t at) {
        return (std::uint64_t(head[at]) << 24) | (std::uint64_t(head[at + 1]) << 16) |
               (std::uint64_t(head[at + 2]) << 8) | head[at + 3];
    };
    if (be32(16) * be32(20) > kMaxFullDecodePixels) return pv::fail(std::string("too_large"));
    Decoding decoding;
    const char* why = "corrupt";
    if (!png_decode_into(file, box, &decoding, &why)) return pv::fail(std::string(why));
    decoding.memory.reset();
    Bytes().swap(decoding.rows);
    return rgba_thumbnail(decoding.shrinker->take(), decoding.size);
}

}  // namespace pv::render::pictures
