#include "render/picture_decoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "render/jpeg_errors.h"

namespace pv::render::pictures {
namespace {

bool jpeg_encode_rgb(const unsigned char* rgb, int w, int h, Bytes* out) {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_errors(&errors, false);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 88, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<unsigned char*>(rgb) + static_cast<std::size_t>(cinfo.next_scanline) * w * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out->assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

void attach_jpeg(cairo_surface_t* surface, Bytes jpeg, const std::string& unique_id) {
    auto* held = new Bytes(std::move(jpeg));
    cairo_surface_set_mime_data(
        surface, CAIRO_MIME_TYPE_JPEG, held->data(), held->size(),
        [](void* p) { delete static_cast<Bytes*>(p); }, held);
    if (!unique_id.empty()) {
        auto* id = new std::string(unique_id);
        cairo_surface_set_mime_data(
            surface, CAIRO_MIME_TYPE_UNIQUE_ID, reinterpret_cast<const unsigned char*>(id->data()),
            id->size(), [](void* p) { delete static_cast<std::string*>(p); }, id);
    }
}

}  // namespace

Size fit_into(int width, int height, Size box) {
    double scale = std::min(
        {1.0, static_cast<double>(box.width) / width, static_cast<double>(box.height) / height});
    return {std::clamp(static_cast<int>(std::lround(width * scale)), 1, width),
            std::clamp(static_cast<int>(std::lround(height * scale)), 1, height)};
}

std::string unique_id(const std::string& path, Size size) {
    return "pv-thumbnail:" + std::to_string(size.width) + "x" + std::to_string(size.height) + ":" +
           path;
}

namespace {

// A cairo image surface of `size` whose pixel x of row y is
// `pixel(<that pixel's `channels` bytes in row y of packed>)`; none when
// cairo cannot make one that large.
template <typename Pixel>
SurfacePtr filled_surface(cairo_format_t format, const Bytes& packed, int channels, Size size,
                          Pixel pixel) {
    SurfacePtr surface(cairo_image_surface_create(format, size.width, size.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < size.height; ++y) {
        const unsigned char* s =
            packed.data() + static_cast<std::size_t>(y) * size.width * channels;
        auto* d = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < size.width; ++x)
            d[x] = pixel(s + static_cast<std::size_t>(channels) * x);
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

Thumbnail thumbnail_of(SurfacePtr surface, Size size) {
    Thumbnail t;
    t.surface = std::move(surface);
    t.pixel_width = size.width;
    t.pixel_height = size.height;
    return t;
}

}  // namespace

pv::Result<Thumbnail, std::string> rgb_thumbnail(const Bytes& rgb, Size size,
                                                 const std::string& unique_id) {
    SurfacePtr surface =
        filled_surface(CAIRO_FORMAT_RGB24, rgb, 3, size, [](const unsigned char* p) {
            return 0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        });
    if (!surface) return pv::fail(std::string("too_large"));
    Bytes jpeg;
    if (jpeg_encode_rgb(rgb.data(), size.width, size.height, &jpeg))
        attach_jpeg(surface.get(), std::move(jpeg), unique_id);
    return thumbnail_of(std::move(surface), size);
}

pv::Result<Thumbnail, std::string> rgba_thumbnail(const Bytes& rgba, Size size) {
    SurfacePtr surface =
        filled_surface(CAIRO_FORMAT_ARGB32, rgba, 4, size, [](const unsigned char* p) {
            return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) |
                   (std::uint32_t(p[1]) << 8) | p[2];
        });
    if (!surface) return pv::fail(std::string("too_large"));
    return thumbnail_of(std::move(surface), size);
}

}  // namespace pv::render::pictures
