#include "render/jpeg_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/exif_orientation.h"
#include "render/jpeg_errors.h"

namespace pv::render::pictures {
namespace {

// Called between the scans libjpeg reads: a JPEG of more scans than any
// real one has is not read on (each scan may go over every coefficient).
void jpeg_count_scans(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
        errors->why = "too_large";
        std::longjmp(errors->jump, 1);
    }
}

// Decodes at the smallest of libjpeg's scales (n/8) that still covers the
// box, then averages down to the box. The entropy data is decoded whole
// either way, so a damaged file is still found. What libjpeg will hold is
// reserved from the budget first, from the header: for a JPEG of several
// scans that is every coefficient of the picture, whatever the scale.
bool jpeg_decode_into(const PictureFile& file, Size box, Decoding* out, const char** why) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_progress_mgr progress{};
    cinfo.err = jpeg_errors(&errors, true);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        *why = errors.why;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = jpeg_count_scans;
    cinfo.progress = &progress;
    jpeg_stdio_src(&cinfo, file.stream());
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width == 0 || cinfo.image_height == 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out->size =
        fit_into(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), box);
    cinfo.out_color_space = JCS_RGB;
    // The colour is averaged down with the rest of the picture; smoothing
    // it on the way up first costs time and shows nothing.
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.scale_denom = 8;
    for (unsigned num = 1; num <= 8; ++num) {
        cinfo.scale_num = num;
        jpeg_calc_output_dimensions(&cinfo);
        if (cinfo.output_width >= static_cast<JDIMENSION>(out->size.width) &&
            cinfo.output_height >= static_cast<JDIMENSION>(out->size.height))
            break;
    }
    JpegSampling sampling[MAX_COMPONENTS];
    const int components = std::clamp(cinfo.num_components, 0, MAX_COMPONENTS);
    for (int c = 0; c < components; ++c)
        sampling[c] = {cinfo.comp_info[c].h_samp_factor, cinfo.comp_info[c].v_samp_factor};
    const std::uint64_t need =
        jpeg_decode_bytes(cinfo.image_width, cinfo.image_height, sampling, components,
                          jpeg_has_multiple_scans(&cinfo), cinfo.output_width) +
        shrink_bytes(cinfo.output_width, out->size.width, out->size.height, 3);
    out->memory = reserve_decode_memory(need);
    if (!out->memory) {
        errors.why = "too_large";
        std::longjmp(errors.jump, 1);
    }
    // libjpeg itself refuses to go past it (it has no backing store).
    cinfo.mem->max_memory_to_use = static_cast<long>(need);
    jpeg_start_decompress(&cinfo);
    out->shrinker = std::make_unique<PixelShrinker>(static_cast<int>(cinfo.output_width),
                                                    static_cast<int>(cinfo.output_height),
                                                    out->size.width, out->size.height, 3);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * 3, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
        out->shrinker->add_row(row[0]);
    }
    const bool complete = cinfo.output_scanline == cinfo.output_height;
    if (complete) jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return complete;
}

}  // namespace

pv::Result<Thumbnail, std::string> jpeg_thumbnail(const PictureFile& file, const std::string& path,
                                                  Size box) {
    const int orientation = exif_orientation(file.head(kJpegHeadBytes));
    // The box is upright; the pixels are stored before the orientation.
    if (orientation >= 5) std::swap(box.width, box.height);
    Decoding decoding;
    const char* why = "corrupt";
    if (!jpeg_decode_into(file, box, &decoding, &why)) return pv::fail(std::string(why));
    decoding.memory.reset();
    auto t =
        rgb_thumbnail(decoding.shrinker->take(), decoding.size, unique_id(path, decoding.size));
    if (t.ok()) t->orientation = orientation;
    return t;
}

bool jpeg_header(const PictureFile& file, JpegFacts* facts) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_errors(&errors, false);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file.stream());
    jpeg_read_header(&cinfo, TRUE);
    facts->width = static_cast<int>(cinfo.image_width);
    facts->height = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return facts->width > 0 && facts->height > 0;
}

}  // namespace pv::render::pictures
