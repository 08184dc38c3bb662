// What the decoders share: the thumbnail's size fitted into its box, the
// state a decoder fills in, and the surfaces a thumbnail ends as: RGB
// embedded as a small JPEG, RGBA embedded losslessly.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "render/decode_budget.h"
#include "render/picture_file.h"
#include "render/pixel_shrinker.h"
#include "render/thumbnail.h"

namespace pv::render::pictures {

struct Size {
    int width = 0;
    int height = 0;
};

// The picture's size scaled to fit the box, never enlarged.
Size fit_into(int width, int height, Size box);

// What a decoder fills in. It lives in the caller's frame: libjpeg and
// libpng report errors by longjmp, which must not skip a destructor.
struct Decoding {
    Size size;  // of the thumbnail
    std::unique_ptr<PixelShrinker> shrinker;
    Bytes rows;  // a row, or a whole interlaced picture
    std::optional<DecodeReservation> memory;
};

// Names the thumbnail for cairo, which embeds surfaces that share a name
// once: the same photo sent twice is in the PDF once.
std::string unique_id(const std::string& path, Size size);

// RGB pixels, already at the size they are embedded, to a thumbnail that
// the PDF takes as a JPEG. The surface holds the same pixels for anything
// cairo draws itself.
pv::Result<Thumbnail, std::string> rgb_thumbnail(const Bytes& rgb, Size size,
                                                 const std::string& unique_id);

// Premultiplied RGBA pixels to a thumbnail embedded losslessly, with its
// transparency.
pv::Result<Thumbnail, std::string> rgba_thumbnail(const Bytes& rgba, Size size);

}  // namespace pv::render::pictures
