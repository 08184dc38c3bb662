// The orientation a camera records in a JPEG's EXIF block.
#pragma once

#include "render/picture_file.h"

namespace pv::render::pictures {

// The EXIF orientation tag of a JPEG (its first bytes), 1 when there is none
// or it is unreadable.
int exif_orientation(const Bytes& b);

}  // namespace pv::render::pictures
