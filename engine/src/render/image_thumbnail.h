// Inline pictures for the PDF, made at the size they are drawn: the PDF shows
// pictures small, and the attachments folder holds the originals. A JPEG is
// decoded at a reduced scale by libjpeg, a HEIC from its stored preview when
// that is big enough (else whole, by libheif), both averaged down as they
// are decoded and embedded as a small JPEG; a PNG and the first frame of a
// GIF are averaged down row by row and embedded losslessly. No picture is
// ever held at its full size in a cairo surface, and the original's bytes
// (with their metadata) never reach the PDF. Anything that does not decode
// cleanly is reported, and the page shows a placeholder instead.
#pragma once

#include <string>

#include "common/result.h"
#include "render/thumbnail.h"

namespace pv::render {

// What kind of picture a file is, from its first bytes (the name's extension
// is only a hint that the sender chose).
ImageKind sniff_image_kind(const std::string& path);
// Whether an attachment should be shown as a picture at all.
bool looks_like_image(const std::string& mime_type, const std::string& name);

// The picture's size on the page, read from its header only (the first
// pass of the layout needs no pixels).
pv::Result<ImageProbe, std::string> probe_image(const std::string& path);

// The thumbnail of a picture drawn width_pt by height_pt (upright): at most
// kPixelsPerPoint pixels a point, never more than the picture has.
pv::Result<Thumbnail, std::string> load_thumbnail(const std::string& path, double width_pt,
                                                  double height_pt);

// Paints the thumbnail into the box (x, y, w, h) with its orientation applied.
void paint_thumbnail(cairo_t* cr, const Thumbnail& thumb, double x, double y, double w, double h);

}  // namespace pv::render
