// What a picture becomes in the PDF: its thumbnail surface and orientation,
// the kinds of picture read, the size a header declares, and how many
// pixels a point a thumbnail has.
#pragma once

#include "render/text_painter.h"

namespace pv::render {

struct Thumbnail {
    SurfacePtr surface;
    int pixel_width = 0;  // of the surface, before orientation
    int pixel_height = 0;
    int orientation = 1;  // EXIF orientation 1 to 8 of a JPEG, applied when painted
    // Size on the page once the orientation is applied.
    double display_width() const { return orientation >= 5 ? pixel_height : pixel_width; }
    double display_height() const { return orientation >= 5 ? pixel_width : pixel_height; }
};

enum class ImageKind { None, Jpeg, Png, Gif, Heic };

// The picture's size on the page, in pixels with its orientation applied.
struct ImageProbe {
    int width = 0;
    int height = 0;
};

// Pixels per point of an embedded picture: 2.5 prints it at 180 pixels per
// inch at the size it is drawn, above the 150 or so below which a printed
// photo looks soft, and keeps it sharp on screen up to 250% zoom.
constexpr double kPixelsPerPoint = 2.5;

}  // namespace pv::render
