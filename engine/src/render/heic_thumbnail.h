// HEIC: a thumbnail from the stored preview when that is big enough, else
// from the whole photo, read box by box through libheif.
#pragma once

#include <optional>
#include <string>

#include "render/picture_decoding.h"
#include "render/picture_file.h"

namespace pv::render::pictures {

pv::Result<Thumbnail, std::string> heic_thumbnail(const PictureFile& file, const std::string& path,
                                                  Size box);

// The primary image's size; none when the file does not open as a HEIC.
std::optional<ImageProbe> heic_size(const PictureFile& file);

}  // namespace pv::render::pictures
