// GIF: a thumbnail of the first frame only, embedded losslessly.
#pragma once

#include <string>

#include "render/picture_decoding.h"
#include "render/picture_file.h"

namespace pv::render::pictures {

pv::Result<Thumbnail, std::string> gif_thumbnail(const PictureFile& file, Size box);

}  // namespace pv::render::pictures
