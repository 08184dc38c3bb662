// Inline pictures for the PDF. A JPEG is embedded byte for byte (cairo's
// mime data), so the printed photo is the photo the phone stored; PNG and
// the first frame of a GIF are scaled down and embedded losslessly; a HEIC
// is decoded by libheif and embedded as a small JPEG. Anything that does not
// decode cleanly is reported, and the page shows a placeholder instead.
#pragma once

#include <string>

#include "common/result.h"
#include "render/text_painter.h"

namespace pv::render {

struct Thumbnail {
    SurfacePtr surface;
    int pixel_width = 0;  // of the surface, before orientation
    int pixel_height = 0;
    int orientation = 1;  // EXIF orientation 1 to 8, for embedded JPEGs
    // Size on the page once the orientation is applied.
    double display_width() const { return orientation >= 5 ? pixel_height : pixel_width; }
    double display_height() const { return orientation >= 5 ? pixel_width : pixel_height; }
};

enum class ImageKind { None, Jpeg, Png, Gif, Heic };

// What kind of picture a file is, from its first bytes (the name's extension
// is only a hint that the sender chose).
ImageKind sniff_image_kind(const std::string& path);
// Whether an attachment should be shown as a picture at all.
bool looks_like_image(const std::string& mime_type, const std::string& name);

// The picture's size on the page, in pixels with its orientation applied,
// read from its header only (the first pass of the layout needs no pixels).
struct ImageProbe {
    int width = 0;
    int height = 0;
};
pv::Result<ImageProbe, std::string> probe_image(const std::string& path);

// max_pixels bounds the longer side of the decoded (non-JPEG) thumbnail.
pv::Result<Thumbnail, std::string> load_thumbnail(const std::string& path, int max_pixels);

// Paints the thumbnail into the box (x, y, w, h) with its orientation applied.
void paint_thumbnail(cairo_t* cr, const Thumbnail& thumb, double x, double y, double w, double h);

}  // namespace pv::render
