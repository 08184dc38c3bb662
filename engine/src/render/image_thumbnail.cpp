#include "render/image_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/exif_orientation.h"
#include "render/gif_thumbnail.h"
#include "render/heic_thumbnail.h"
#include "render/jpeg_thumbnail.h"
#include "render/picture_decoding.h"
#include "render/picture_file.h"
#include "render/png_thumbnail.h"

namespace pv::render {
namespace {

using namespace pictures;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

ImageKind sniff_image_kind(const std::string& path) {
    auto file = PictureFile::open(path);
    return file ? kind_of(file->head(16)) : ImageKind::None;
}

bool looks_like_image(const std::string& mime_type, const std::string& name) {
    std::string mime = lower(mime_type);
    if (mime.rfind("image/", 0) == 0) return true;
    std::string n = lower(name);
    for (const char* ext : {".jpg", ".jpeg", ".png", ".gif", ".heic", ".heif"}) {
        std::size_t len = std::strlen(ext);
        if (n.size() >= len && n.compare(n.size() - len, len, ext) == 0) return true;
    }
    return false;
}

pv::Result<ImageProbe, std::string> probe_image(const std::string& path) {
    auto file = PictureFile::open(path);
    if (!file) return pv::fail(std::string("unreadable"));
    const Bytes head = file->head(kJpegHeadBytes);
    const Bytes& b = head;
    ImageProbe probe;
    switch (kind_of(head)) {
        case ImageKind::Jpeg: {
            JpegFacts facts;
            if (!jpeg_header(*file, &facts)) return pv::fail(std::string("corrupt"));
            bool turned = exif_orientation(head) >= 5;
            probe.width = turned ? facts.height : facts.width;
            probe.height = turned ? facts.width : facts.height;
            break;
        }
        case ImageKind::Png:
            if (b.size() < 24) return pv::fail(std::string("corrupt"));
            probe.width = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
            probe.height = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
            break;
        case ImageKind::Gif:
            if (b.size() < 10) return pv::fail(std::string("corrupt"));
            probe.width = b[6] | (b[7] << 8);
            probe.height = b[8] | (b[9] << 8);
            break;
        case ImageKind::Heic: {
            auto size = heic_size(*file);
            if (!size) return pv::fail(std::string("corrupt"));
            probe = *size;
            break;
        }
        case ImageKind::None:
            return pv::fail(std::string("corrupt"));
    }
    if (probe.width <= 0 || probe.height <= 0) return pv::fail(std::string("corrupt"));
    return probe;
}

pv::Result<Thumbnail, std::string> load_thumbnail(const std::string& path, double width_pt,
                                                  double height_pt) {
    auto file = PictureFile::open(path);
    if (!file) return pv::fail(std::string("unreadable"));
    const Size box{std::max(1, static_cast<int>(std::ceil(width_pt * kPixelsPerPoint))),
                   std::max(1, static_cast<int>(std::ceil(height_pt * kPixelsPerPoint)))};
    switch (kind_of(file->head(16))) {
        case ImageKind::Jpeg:
            return jpeg_thumbnail(*file, path, box);
        case ImageKind::Png:
            return png_thumbnail(*file, box);
        case ImageKind::Gif:
            return gif_thumbnail(*file, box);
        case ImageKind::Heic:
            return heic_thumbnail(*file, path, box);
        case ImageKind::None:
            break;
    }
    return pv::fail(std::string("corrupt"));
}

void paint_thumbnail(cairo_t* cr, const Thumbnail& thumb, double x, double y, double w, double h) {
    const double W = thumb.pixel_width, H = thumb.pixel_height;
    cairo_matrix_t orient;
    switch (thumb.orientation) {
        case 2:
            cairo_matrix_init(&orient, -1, 0, 0, 1, W, 0);
            break;
        case 3:
            cairo_matrix_init(&orient, -1, 0, 0, -1, W, H);
            break;
        case 4:
            cairo_matrix_init(&orient, 1, 0, 0, -1, 0, H);
            break;
        case 5:
            cairo_matrix_init(&orient, 0, 1, 1, 0, 0, 0);
            break;
        case 6:
            cairo_matrix_init(&orient, 0, 1, -1, 0, H, 0);
            break;
        case 7:
            cairo_matrix_init(&orient, 0, -1, -1, 0, H, W);
            break;
        case 8:
            cairo_matrix_init(&orient, 0, -1, 1, 0, 0, W);
            break;
        default:
            cairo_matrix_init_identity(&orient);
            break;
    }
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / thumb.display_width(), h / thumb.display_height());
    cairo_transform(cr, &orient);
    cairo_set_source_surface(cr, thumb.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace pv::render
