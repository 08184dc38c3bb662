#include "render/image_thumbnail.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pv::render {
namespace {

using Bytes = std::vector<unsigned char>;

// Pictures are thumbnails: anything bigger than this is not decoded at all,
// so a crafted file cannot make the renderer allocate gigabytes.
constexpr std::uint64_t kMaxFileBytes = 256ull * 1024 * 1024;
constexpr std::uint64_t kMaxDecodedPixels = 40ull * 1000 * 1000;

pv::Result<Bytes, std::string> read_whole_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return pv::fail(std::string("unreadable"));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        return pv::fail(std::string("unreadable"));
    }
    Bytes bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != bytes.size()) return pv::fail(std::string("unreadable"));
    return bytes;
}

ImageKind kind_of(const Bytes& b) {
    auto starts = [&](const char* magic, std::size_t at = 0) {
        std::size_t n = std::strlen(magic);
        return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
    };
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageKind::Jpeg;
    if (starts("\x89PNG\r\n\x1a\n")) return ImageKind::Png;
    if (starts("GIF87a") || starts("GIF89a")) return ImageKind::Gif;
    if (starts("ftyp", 4)) {
        static const char* brands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                       "heis", "mif1", "msf1", "avif"};
        for (const char* brand : brands)
            if (starts(brand, 8)) return ImageKind::Heic;
    }
    return ImageKind::None;
}

// ---- JPEG ------------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    int warnings;
};

void jpeg_fatal(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpeg_message(j_common_ptr cinfo, int level) {
    // Level -1 is libjpeg's "corrupt data" warning: the picture decodes with
    // grey blocks in it. For evidence that is a broken picture, not a picture.
    if (level < 0) reinterpret_cast<JpegErrors*>(cinfo->err)->warnings++;
}

struct JpegFacts {
    int width = 0;
    int height = 0;
    int components = 0;
    bool arithmetic = false;
};

// Decodes the whole file at 1/8 scale (cheap) to be sure it is intact.
bool jpeg_is_intact(const Bytes& data, JpegFacts* facts) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fatal;
    errors.mgr.emit_message = jpeg_message;
    errors.warnings = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    facts->width = static_cast<int>(cinfo.image_width);
    facts->height = static_cast<int>(cinfo.image_height);
    facts->components = cinfo.num_components;
    facts->arithmetic = cinfo.arith_code != 0;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return errors.warnings == 0;
}

// Decodes to RGB at the smallest libjpeg scale that still covers max_pixels.
bool jpeg_decode_rgb(const Bytes& data, int max_pixels, Bytes* rgb, int* w, int* h) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fatal;
    errors.mgr.emit_message = jpeg_message;
    errors.warnings = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
    unsigned denom = 1;
    while (denom < 8 && longer / (denom * 2) >= static_cast<unsigned>(max_pixels)) denom *= 2;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_start_decompress(&cinfo);
    *w = static_cast<int>(cinfo.output_width);
    *h = static_cast<int>(cinfo.output_height);
    rgb->assign(static_cast<std::size_t>(*w) * *h * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb->data() + static_cast<std::size_t>(cinfo.output_scanline) * *w * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return errors.warnings == 0;
}

bool jpeg_encode_rgb(const unsigned char* rgb, int w, int h, Bytes* out) {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fatal;
    errors.mgr.emit_message = jpeg_message;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 88, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<unsigned char*>(rgb) + static_cast<std::size_t>(cinfo.next_scanline) * w * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out->assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

// The EXIF orientation tag of a JPEG, 1 when there is none or it is unreadable.
int exif_orientation(const Bytes& b) {
    std::size_t pos = 2;
    while (pos + 4 <= b.size() && b[pos] == 0xFF) {
        unsigned marker = b[pos + 1];
        std::size_t length = (static_cast<std::size_t>(b[pos + 2]) << 8) | b[pos + 3];
        if (marker == 0xDA || length < 2) break;  // image data starts: no more headers
        std::size_t seg = pos + 4;
        std::size_t seg_end = std::min(b.size(), pos + 2 + length);
        if (marker == 0xE1 && seg + 14 <= seg_end && std::memcmp(&b[seg], "Exif\0\0", 6) == 0) {
            std::size_t tiff = seg + 6;
            bool little = b[tiff] == 'I';
            auto u16 = [&](std::size_t at) -> unsigned {
                if (at + 2 > seg_end) return 0;
                return little ? (b[at] | (b[at + 1] << 8)) : ((b[at] << 8) | b[at + 1]);
            };
            auto u32 = [&](std::size_t at) -> std::size_t {
                if (at + 4 > seg_end) return 0;
                return little ? (std::size_t(b[at]) | (std::size_t(b[at + 1]) << 8) |
                                 (std::size_t(b[at + 2]) << 16) | (std::size_t(b[at + 3]) << 24))
                              : ((std::size_t(b[at]) << 24) | (std::size_t(b[at + 1]) << 16) |
                                 (std::size_t(b[at + 2]) << 8) | std::size_t(b[at + 3]));
            };
            std::size_t ifd = tiff + u32(tiff + 4);
            unsigned entries = u16(ifd);
            for (unsigned i = 0; i < entries; ++i) {
                std::size_t e = ifd + 2 + i * 12;
                if (e + 12 > seg_end) break;
                if (u16(e) == 0x0112) {
                    unsigned value = u16(e + 8);
                    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
                }
            }
            return 1;
        }
        pos += 2 + length;
    }
    return 1;
}

void attach_jpeg(cairo_surface_t* surface, Bytes jpeg, const std::string& unique_id) {
    auto* held = new Bytes(std::move(jpeg));
    cairo_surface_set_mime_data(
        surface, CAIRO_MIME_TYPE_JPEG, held->data(), held->size(),
        [](void* p) { delete static_cast<Bytes*>(p); }, held);
    if (!unique_id.empty()) {
        auto* id = new std::string(unique_id);
        cairo_surface_set_mime_data(
            surface, CAIRO_MIME_TYPE_UNIQUE_ID, reinterpret_cast<const unsigned char*>(id->data()),
            id->size(), [](void* p) { delete static_cast<std::string*>(p); }, id);
    }
}

// ---- shared pixel helpers ---------------------------------------------------

void fit(int w, int h, int max_pixels, int* tw, int* th) {
    double scale = std::min(1.0, static_cast<double>(max_pixels) / std::max(w, h));
    *tw = std::max(1, static_cast<int>(std::lround(w * scale)));
    *th = std::max(1, static_cast<int>(std::lround(h * scale)));
}

SurfacePtr scaled_copy(cairo_surface_t* source, int w, int h, int tw, int th,
                       cairo_format_t format) {
    SurfacePtr out(cairo_image_surface_create(format, tw, th));
    cairo_t* cr = cairo_create(out.get());
    if (format == CAIRO_FORMAT_RGB24) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    cairo_scale(cr, static_cast<double>(tw) / w, static_cast<double>(th) / h);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out.get());
    return out;
}

// RGB bytes to a thumbnail embedded as a small JPEG.
pv::Result<Thumbnail, std::string> rgb_thumbnail(const unsigned char* rgb, int w, int h,
                                                 std::size_t stride, int max_pixels) {
    SurfacePtr full(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    if (cairo_surface_status(full.get()) != CAIRO_STATUS_SUCCESS)
        return pv::fail(std::string("too_large"));
    unsigned char* dst = cairo_image_surface_get_data(full.get());
    int dst_stride = cairo_image_surface_get_stride(full.get());
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = rgb + static_cast<std::size_t>(y) * stride;
        auto* d = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * dst_stride);
        for (int x = 0; x < w; ++x)
            d[x] = 0xFF000000u | (std::uint32_t(s[3 * x]) << 16) |
                   (std::uint32_t(s[3 * x + 1]) << 8) | s[3 * x + 2];
    }
    cairo_surface_mark_dirty(full.get());
    int tw = 0, th = 0;
    fit(w, h, max_pixels, &tw, &th);
    SurfacePtr small = scaled_copy(full.get(), w, h, tw, th, CAIRO_FORMAT_RGB24);
    full.reset();
    Bytes packed(static_cast<std::size_t>(tw) * th * 3);
    unsigned char* sp = cairo_image_surface_get_data(small.get());
    int ss = cairo_image_surface_get_stride(small.get());
    for (int y = 0; y < th; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(sp + static_cast<std::size_t>(y) * ss);
        for (int x = 0; x < tw; ++x) {
            std::size_t o = (static_cast<std::size_t>(y) * tw + x) * 3;
            packed[o] = (row[x] >> 16) & 0xFF;
            packed[o + 1] = (row[x] >> 8) & 0xFF;
            packed[o + 2] = row[x] & 0xFF;
        }
    }
    Bytes jpeg;
    if (jpeg_encode_rgb(packed.data(), tw, th, &jpeg))
        attach_jpeg(small.get(), std::move(jpeg), "");
    Thumbnail t;
    t.surface = std::move(small);
    t.pixel_width = tw;
    t.pixel_height = th;
    return t;
}

pv::Result<Thumbnail, std::string> jpeg_thumbnail(Bytes data, const std::string& path,
                                                  int max_pixels) {
    JpegFacts facts;
    if (!jpeg_is_intact(data, &facts) || facts.width <= 0 || facts.height <= 0)
        return pv::fail(std::string("corrupt"));
    // Baseline and progressive JPEGs in grey or RGB go into the PDF as they
    // are; anything a PDF viewer may not decode is redrawn.
    if (!facts.arithmetic && (facts.components == 1 || facts.components == 3) &&
        facts.width <= 32767 && facts.height <= 32767) {
        Thumbnail t;
        t.orientation = exif_orientation(data);
        // Never drawn into: the PDF takes the JPEG bytes instead, and the
        // pages of this blank surface are never touched.
        t.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, facts.width, facts.height));
        if (cairo_surface_status(t.surface.get()) != CAIRO_STATUS_SUCCESS)
            return pv::fail(std::string("too_large"));
        t.pixel_width = facts.width;
        t.pixel_height = facts.height;
        attach_jpeg(t.surface.get(), std::move(data), "pv-image:" + path);
        return t;
    }
    Bytes rgb;
    int w = 0, h = 0;
    if (!jpeg_decode_rgb(data, max_pixels, &rgb, &w, &h)) return pv::fail(std::string("corrupt"));
    auto t = rgb_thumbnail(rgb.data(), w, h, static_cast<std::size_t>(w) * 3, max_pixels);
    if (t.ok()) t->orientation = exif_orientation(data);
    return t;
}

// ---- PNG (cairo's own reader) -------------------------------------------------

struct MemoryReader {
    const Bytes* bytes;
    std::size_t at;
};

cairo_status_t read_memory(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<MemoryReader*>(closure);
    if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

pv::Result<Thumbnail, std::string> png_thumbnail(const Bytes& data, int max_pixels) {
    if (data.size() < 24) return pv::fail(std::string("corrupt"));
    auto be32 = [&](std::size_t at) {
        return (std::uint64_t(data[at]) << 24) | (std::uint64_t(data[at + 1]) << 16) |
               (std::uint64_t(data[at + 2]) << 8) | data[at + 3];
    };
    std::uint64_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0 || w * h > kMaxDecodedPixels) return pv::fail(std::string("too_large"));
    MemoryReader reader{&data, 0};
    SurfacePtr full(cairo_image_surface_create_from_png_stream(read_memory, &reader));
    if (cairo_surface_status(full.get()) != CAIRO_STATUS_SUCCESS)
        return pv::fail(std::string("corrupt"));
    int fw = cairo_image_surface_get_width(full.get());
    int fh = cairo_image_surface_get_height(full.get());
    int tw = 0, th = 0;
    fit(fw, fh, max_pixels, &tw, &th);
    Thumbnail t;
    t.surface = scaled_copy(full.get(), fw, fh, tw, th, CAIRO_FORMAT_ARGB32);
    t.pixel_width = tw;
    t.pixel_height = th;
    return t;
}

// ---- GIF: the first frame only ------------------------------------------------

int gif_read(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(length), r->bytes->size() - r->at);
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

pv::Result<Thumbnail, std::string> gif_thumbnail(const Bytes& data, int max_pixels) {
    MemoryReader reader{&data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, gif_read, &error);
    if (!gif) return pv::fail(std::string("corrupt"));
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    const std::uint64_t cw = static_cast<std::uint64_t>(gif->SWidth);
    const std::uint64_t ch = static_cast<std::uint64_t>(gif->SHeight);
    if (cw == 0 || ch == 0 || cw * ch > kMaxDecodedPixels) return pv::fail(std::string("corrupt"));
    int transparent = -1;
    GifRecordType record;
    do {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return pv::fail(std::string("corrupt"));
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                return pv::fail(std::string("corrupt"));
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
                transparent = ext[4];
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    return pv::fail(std::string("corrupt"));
            }
        }
    } while (record != IMAGE_DESC_RECORD_TYPE && record != TERMINATE_RECORD_TYPE);
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR)
        return pv::fail(std::string("corrupt"));
    const GifImageDesc& desc = gif->Image;
    ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0 ||
        static_cast<std::uint64_t>(desc.Left) + desc.Width > cw ||
        static_cast<std::uint64_t>(desc.Top) + desc.Height > ch)
        return pv::fail(std::string("corrupt"));

    std::vector<GifPixelType> frame(static_cast<std::size_t>(desc.Width) * desc.Height);
    if (desc.Interlace) {
        static const int offsets[] = {0, 4, 2, 1};
        static const int steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = offsets[pass]; y < desc.Height; y += steps[pass])
                if (DGifGetLine(gif, &frame[static_cast<std::size_t>(y) * desc.Width],
                                desc.Width) == GIF_ERROR)
                    return pv::fail(std::string("corrupt"));
    } else {
        for (int y = 0; y < desc.Height; ++y)
            if (DGifGetLine(gif, &frame[static_cast<std::size_t>(y) * desc.Width], desc.Width) ==
                GIF_ERROR)
                return pv::fail(std::string("corrupt"));
    }
    SurfacePtr canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(cw),
                                                 static_cast<int>(ch)));
    if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS)
        return pv::fail(std::string("too_large"));
    cairo_surface_flush(canvas.get());
    unsigned char* px = cairo_image_surface_get_data(canvas.get());
    int stride = cairo_image_surface_get_stride(canvas.get());
    for (int y = 0; y < desc.Height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(px + static_cast<std::size_t>(desc.Top + y) * stride);
        for (int x = 0; x < desc.Width; ++x) {
            int index = frame[static_cast<std::size_t>(y) * desc.Width + x];
            if (index == transparent || index >= map->ColorCount) continue;
            const GifColorType& c = map->Colors[index];
            row[desc.Left + x] =
                0xFF000000u | (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) | c.Blue;
        }
    }
    cairo_surface_mark_dirty(canvas.get());
    int tw = 0, th = 0;
    fit(static_cast<int>(cw), static_cast<int>(ch), max_pixels, &tw, &th);
    Thumbnail t;
    t.surface = scaled_copy(canvas.get(), static_cast<int>(cw), static_cast<int>(ch), tw, th,
                            CAIRO_FORMAT_ARGB32);
    t.pixel_width = tw;
    t.pixel_height = th;
    return t;
}

// ---- HEIC ---------------------------------------------------------------------

pv::Result<Thumbnail, std::string> heic_thumbnail(const Bytes& data, int max_pixels) {
    heif_context* ctx = heif_context_alloc();
    struct Holder {
        heif_context* ctx;
        heif_image_handle* primary = nullptr;
        heif_image_handle* thumb = nullptr;
        heif_image* image = nullptr;
        ~Holder() {
            if (image) heif_image_release(image);
            if (thumb) heif_image_handle_release(thumb);
            if (primary) heif_image_handle_release(primary);
            heif_context_free(ctx);
        }
    } h{ctx};
    if (heif_context_read_from_memory_without_copy(ctx, data.data(), data.size(), nullptr).code !=
            heif_error_Ok ||
        heif_context_get_primary_image_handle(ctx, &h.primary).code != heif_error_Ok)
        return pv::fail(std::string("corrupt"));
    int pw = heif_image_handle_get_width(h.primary);
    int ph = heif_image_handle_get_height(h.primary);
    if (pw <= 0 || ph <= 0) return pv::fail(std::string("corrupt"));
    heif_image_handle* use = h.primary;
    // Phones store a small preview beside the photo; decoding it is many
    // times cheaper, and it is used when it is big enough and upright the
    // same way as the photo.
    if (heif_image_handle_get_number_of_thumbnails(h.primary) > 0) {
        heif_item_id id = 0;
        heif_image_handle_get_list_of_thumbnail_IDs(h.primary, &id, 1);
        if (heif_image_handle_get_thumbnail(h.primary, id, &h.thumb).code == heif_error_Ok) {
            int tw = heif_image_handle_get_width(h.thumb);
            int th = heif_image_handle_get_height(h.thumb);
            bool same_shape = (tw > th) == (pw > ph);
            if (same_shape && std::max(tw, th) >= std::min(240, max_pixels)) use = h.thumb;
        }
    }
    // Only what is decoded is bounded: a large photo with a preview is fine.
    if (static_cast<std::uint64_t>(heif_image_handle_get_width(use)) *
            static_cast<std::uint64_t>(heif_image_handle_get_height(use)) >
        kMaxDecodedPixels)
        return pv::fail(std::string("too_large"));
    if (heif_decode_image(use, &h.image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return pv::fail(std::string("corrupt"));
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(h.image, heif_channel_interleaved, &stride);
    int w = heif_image_get_width(h.image, heif_channel_interleaved);
    int hh = heif_image_get_height(h.image, heif_channel_interleaved);
    if (!plane || w <= 0 || hh <= 0) return pv::fail(std::string("corrupt"));
    return rgb_thumbnail(plane, w, hh, static_cast<std::size_t>(stride), max_pixels);
}

bool jpeg_header(const Bytes& data, JpegFacts* facts) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fatal;
    errors.mgr.emit_message = jpeg_message;
    errors.warnings = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    facts->width = static_cast<int>(cinfo.image_width);
    facts->height = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return facts->width > 0 && facts->height > 0;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

ImageKind sniff_image_kind(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ImageKind::None;
    Bytes head(16);
    ssize_t n = ::read(fd, head.data(), head.size());
    ::close(fd);
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return kind_of(head);
}

bool looks_like_image(const std::string& mime_type, const std::string& name) {
    std::string mime = lower(mime_type);
    if (mime.rfind("image/", 0) == 0) return true;
    std::string n = lower(name);
    for (const char* ext : {".jpg", ".jpeg", ".png", ".gif", ".heic", ".heif"}) {
        std::size_t len = std::strlen(ext);
        if (n.size() >= len && n.compare(n.size() - len, len, ext) == 0) return true;
    }
    return false;
}

pv::Result<ImageProbe, std::string> probe_image(const std::string& path) {
    auto bytes = read_whole_file(path);
    if (!bytes.ok()) return pv::fail(bytes.error());
    const Bytes& b = *bytes;
    ImageProbe probe;
    switch (kind_of(b)) {
        case ImageKind::Jpeg: {
            JpegFacts facts;
            if (!jpeg_header(b, &facts)) return pv::fail(std::string("corrupt"));
            bool turned = exif_orientation(b) >= 5;
            probe.width = turned ? facts.height : facts.width;
            probe.height = turned ? facts.width : facts.height;
            break;
        }
        case ImageKind::Png:
            if (b.size() < 24) return pv::fail(std::string("corrupt"));
            probe.width = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
            probe.height = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
            break;
        case ImageKind::Gif:
            if (b.size() < 10) return pv::fail(std::string("corrupt"));
            probe.width = b[6] | (b[7] << 8);
            probe.height = b[8] | (b[9] << 8);
            break;
        case ImageKind::Heic: {
            heif_context* ctx = heif_context_alloc();
            heif_image_handle* handle = nullptr;
            bool ok =
                heif_context_read_from_memory_without_copy(ctx, b.data(), b.size(), nullptr).code ==
                    heif_error_Ok &&
                heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok;
            if (ok) {
                probe.width = heif_image_handle_get_width(handle);
                probe.height = heif_image_handle_get_height(handle);
            }
            if (handle) heif_image_handle_release(handle);
            heif_context_free(ctx);
            if (!ok) return pv::fail(std::string("corrupt"));
            break;
        }
        case ImageKind::None:
            return pv::fail(std::string("corrupt"));
    }
    if (probe.width <= 0 || probe.height <= 0) return pv::fail(std::string("corrupt"));
    return probe;
}

pv::Result<Thumbnail, std::string> load_thumbnail(const std::string& path, int max_pixels) {
    auto bytes = read_whole_file(path);
    if (!bytes.ok()) return pv::fail(bytes.error());
    switch (kind_of(*bytes)) {
        case ImageKind::Jpeg:
            return jpeg_thumbnail(std::move(*bytes), path, max_pixels);
        case ImageKind::Png:
            return png_thumbnail(*bytes, max_pixels);
        case ImageKind::Gif:
            return gif_thumbnail(*bytes, max_pixels);
        case ImageKind::Heic:
            return heic_thumbnail(*bytes, max_pixels);
        case ImageKind::None:
            break;
    }
    return pv::fail(std::string("corrupt"));
}

void paint_thumbnail(cairo_t* cr, const Thumbnail& thumb, double x, double y, double w, double h) {
    const double W = thumb.pixel_width, H = thumb.pixel_height;
    cairo_matrix_t orient;
    switch (thumb.orientation) {
        case 2:
            cairo_matrix_init(&orient, -1, 0, 0, 1, W, 0);
            break;
        case 3:
            cairo_matrix_init(&orient, -1, 0, 0, -1, W, H);
            break;
        case 4:
            cairo_matrix_init(&orient, 1, 0, 0, -1, 0, H);
            break;
        case 5:
            cairo_matrix_init(&orient, 0, 1, 1, 0, 0, 0);
            break;
        case 6:
            cairo_matrix_init(&orient, 0, 1, -1, 0, H, 0);
            break;
        case 7:
            cairo_matrix_init(&orient, 0, -1, -1, 0, H, W);
            break;
        case 8:
            cairo_matrix_init(&orient, 0, -1, 1, 0, 0, W);
            break;
        default:
            cairo_matrix_init_identity(&orient);
            break;
    }
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / thumb.display_width(), h / thumb.display_height());
    cairo_transform(cr, &orient);
    cairo_set_source_surface(cr, thumb.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace pv::render
