// PNG: a thumbnail averaged down row by row as libpng reads it, embedded
// losslessly with its transparency.
#pragma once

#include <string>

#include "render/picture_decoding.h"
#include "render/picture_file.h"

namespace pv::render::pictures {

pv::Result<Thumbnail, std::string> png_thumbnail(const PictureFile& file, Size box);

}  // namespace pv::render::pictures
