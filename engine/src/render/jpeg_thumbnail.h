// JPEG: a thumbnail decoded at libjpeg's reduced scales, with its EXIF
// orientation, and the size its header declares.
#pragma once

#include <string>

#include "render/picture_decoding.h"
#include "render/picture_file.h"

namespace pv::render::pictures {

// A JPEG's EXIF block, where its orientation is, comes right after the
// start of the file (at most 64 KiB, after a JFIF block).
constexpr std::size_t kJpegHeadBytes = 128 * 1024;

struct JpegFacts {
    int width = 0;
    int height = 0;
};

// The size a JPEG's header declares (warnings while reading it are left
// to the decoding).
bool jpeg_header(const PictureFile& file, JpegFacts* facts);

pv::Result<Thumbnail, std::string> jpeg_thumbnail(const PictureFile& file, const std::string& path,
                                                  Size box);

}  // namespace pv::render::pictures
