#include "render/image_thumbnail.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "render/decode_budget.h"
#include "render/pixel_shrinker.h"

namespace pv::render {
namespace {

using Bytes = std::vector<unsigned char>;

// Reading a file costs time in proportion to its size; no picture the PDF
// shows small needs more.
constexpr std::uint64_t kMaxFileBytes = 256ull * 1024 * 1024;
// A JPEG's EXIF block, where its orientation is, comes right after the
// start of the file (at most 64 KiB, after a JFIF block).
constexpr std::size_t kJpegHeadBytes = 128 * 1024;

// A picture opened without following a link. The decoders read it as a
// stream, never whole: what a picture costs is what its decoding needs.
class PictureFile {
  public:
    static std::optional<PictureFile> open(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
        FILE* stream = ::fdopen(fd, "rb");
        if (!stream) {
            ::close(fd);
            return std::nullopt;
        }
        return PictureFile(stream, static_cast<std::uint64_t>(st.st_size));
    }
    PictureFile(PictureFile&& other) noexcept
        : stream_(std::exchange(other.stream_, nullptr)), size_(other.size_) {}
    PictureFile& operator=(PictureFile&&) = delete;
    ~PictureFile() {
        if (stream_) std::fclose(stream_);
    }

    FILE* stream() const { return stream_; }
    int fd() const { return ::fileno(stream_); }
    std::uint64_t size() const { return size_; }
    // The first bytes of the file, up to n (read beside the stream).
    Bytes head(std::size_t n) const {
        Bytes bytes(static_cast<std::size_t>(std::min<std::uint64_t>(n, size_)));
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t got =
                ::pread(fd(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        return bytes;
    }

  private:
    PictureFile(FILE* stream, std::uint64_t size) : stream_(stream), size_(size) {}
    FILE* stream_;
    std::uint64_t size_;
};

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
    // Decoding stops at libjpeg's first "corrupt data" warning (level -1):
    // the picture would come out with grey blocks in it, which for evidence
    // is a broken picture, not a picture, and a file that declares far more
    // than it holds is not read on to its declared end.
    bool stop_on_warning;
    const char* volatile why;  // "corrupt", or "too_large" for a bound
};

void jpeg_fatal(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpeg_message(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (level < 0 && errors->stop_on_warning) std::longjmp(errors->jump, 1);
}

// libjpeg's error manager that jumps back on a fatal error (and, when
// decoding, on corrupt data).
jpeg_error_mgr* jpeg_errors(JpegErrors* errors, bool stop_on_warning) {
    jpeg_std_error(&errors->mgr);
    errors->mgr.error_exit = jpeg_fatal;
    errors->mgr.emit_message = jpeg_message;
    errors->stop_on_warning = stop_on_warning;
    errors->why = "corrupt";
    return &errors->mgr;
}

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

struct JpegFacts {
    int width = 0;
    int height = 0;
};

bool jpeg_encode_rgb(const unsigned char* rgb, int w, int h, Bytes* out) {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_errors(&errors, false);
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

struct Size {
    int width = 0;
    int height = 0;
};

// The picture's size scaled to fit the box, never enlarged.
Size fit_into(int width, int height, Size box) {
    double scale = std::min(
        {1.0, static_cast<double>(box.width) / width, static_cast<double>(box.height) / height});
    return {std::clamp(static_cast<int>(std::lround(width * scale)), 1, width),
            std::clamp(static_cast<int>(std::lround(height * scale)), 1, height)};
}

// RGB pixels, already at the size they are embedded, to a thumbnail that
// the PDF takes as a JPEG. The surface holds the same pixels for anything
// cairo draws itself.
pv::Result<Thumbnail, std::string> rgb_thumbnail(const Bytes& rgb, Size size,
                                                 const std::string& unique_id) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return pv::fail(std::string("too_large"));
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < size.height; ++y) {
        const unsigned char* s = rgb.data() + static_cast<std::size_t>(y) * size.width * 3;
        auto* d = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < size.width; ++x)
            d[x] = 0xFF000000u | (std::uint32_t(s[3 * x]) << 16) |
                   (std::uint32_t(s[3 * x + 1]) << 8) | s[3 * x + 2];
    }
    cairo_surface_mark_dirty(surface.get());
    Bytes jpeg;
    if (jpeg_encode_rgb(rgb.data(), size.width, size.height, &jpeg))
        attach_jpeg(surface.get(), std::move(jpeg), unique_id);
    Thumbnail t;
    t.surface = std::move(surface);
    t.pixel_width = size.width;
    t.pixel_height = size.height;
    return t;
}

// Premultiplied RGBA pixels to a thumbnail embedded losslessly, with its
// transparency.
pv::Result<Thumbnail, std::string> rgba_thumbnail(const Bytes& rgba, Size size) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return pv::fail(std::string("too_large"));
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < size.height; ++y) {
        const unsigned char* s = rgba.data() + static_cast<std::size_t>(y) * size.width * 4;
        auto* d = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < size.width; ++x)
            d[x] = (std::uint32_t(s[4 * x + 3]) << 24) | (std::uint32_t(s[4 * x]) << 16) |
                   (std::uint32_t(s[4 * x + 1]) << 8) | s[4 * x + 2];
    }
    cairo_surface_mark_dirty(surface.get());
    Thumbnail t;
    t.surface = std::move(surface);
    t.pixel_width = size.width;
    t.pixel_height = size.height;
    return t;
}

// ---- JPEG ------------------------------------------------------------------

// What a decoder fills in. It lives in the caller's frame: libjpeg and
// libpng report errors by longjmp, which must not skip a destructor.
struct Decoding {
    Size size;  // of the thumbnail
    std::unique_ptr<PixelShrinker> shrinker;
    Bytes rows;  // a row, or a whole interlaced picture
    std::optional<DecodeReservation> memory;
};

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

// Names the thumbnail for cairo, which embeds surfaces that share a name
// once: the same photo sent twice is in the PDF once.
std::string unique_id(const std::string& path, Size size) {
    return "pv-thumbnail:" + std::to_string(size.width) + "x" + std::to_string(size.height) + ":" +
           path;
}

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

// ---- PNG (libpng, row by row) ---------------------------------------------

void png_fatal(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// Non-interlaced pictures are averaged down row by row as they are read. An
// interlaced one is whole only after its last pass; its first pass is every
// eighth pixel of every eighth row, so when that covers the thumbnail it is
// averaged down alone, as it is read, and the later passes are read (a
// damaged file is still found) but not kept. Otherwise (a picture less than
// eight times the thumbnail's size) it is read into one buffer and averaged
// from there.
bool png_decode_into(const PictureFile& file, Size box, Decoding* out, const char** why) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fatal, png_warning_ignored);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.stream());
    png_read_info(png, info);
    const std::uint64_t declared_width = png_get_image_width(png, info);
    const std::uint64_t declared_height = png_get_image_height(png, info);
    if (declared_width == 0 || declared_height == 0 ||
        declared_width * declared_height > kMaxFullDecodePixels) {
        *why = "too_large";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const auto width = static_cast<int>(declared_width);
    const auto height = static_cast<int>(declared_height);
    out->size = fit_into(width, height, box);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const bool first_pass_covers = interlaced &&
                                   static_cast<int>(PNG_PASS_COLS(width, 0)) >= out->size.width &&
                                   static_cast<int>(PNG_PASS_ROWS(height, 0)) >= out->size.height;
    const bool whole = interlaced && !first_pass_covers;
    const int source_width = first_pass_covers ? static_cast<int>(PNG_PASS_COLS(width, 0)) : width;
    const int source_height =
        first_pass_covers ? static_cast<int>(PNG_PASS_ROWS(height, 0)) : height;
    out->memory = reserve_decode_memory(png_decode_bytes(declared_width, declared_height, whole) +
                                        shrink_bytes(static_cast<std::uint64_t>(source_width),
                                                     out->size.width, out->size.height, 4));
    if (!out->memory) {
        *why = "too_large";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Every form becomes 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = whole ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    if (png_get_rowbytes(png, info) != row_bytes) png_error(png, "unexpected row size");
    out->shrinker = std::make_unique<PixelShrinker>(source_width, source_height, out->size.width,
                                                    out->size.height, 4);
    if (whole) {
        out->rows.resize(row_bytes * static_cast<std::size_t>(height));
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row(png, out->rows.data() + row_bytes * y, nullptr);
        for (int y = 0; y < height; ++y) out->shrinker->add_row(out->rows.data() + row_bytes * y);
    } else if (first_pass_covers) {
        out->rows.resize(row_bytes);
        for (int pass = 0; pass < 7; ++pass) {
            if (PNG_PASS_COLS(width, pass) == 0) continue;
            const auto rows = static_cast<int>(PNG_PASS_ROWS(height, pass));
            for (int y = 0; y < rows; ++y) {
                png_read_row(png, out->rows.data(), nullptr);
                if (pass == 0) out->shrinker->add_row(out->rows.data());
            }
        }
    } else {
        out->rows.resize(row_bytes);
        for (int y = 0; y < height; ++y) {
            png_read_row(png, out->rows.data(), nullptr);
            out->shrinker->add_row(out->rows.data());
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

pv::Result<Thumbnail, std::string> png_thumbnail(const PictureFile& file, Size box) {
    // The size its header declares, before libpng (which refuses sides
    // over a million pixels as an error like any other).
    const Bytes head = file.head(24);
    if (head.size() < 24) return pv::fail(std::string("corrupt"));
    auto be32 = [&](std::size_t at) {
        return (std::uint64_t(head[at]) << 24) | (std::uint64_t(head[at + 1]) << 16) |
               (std::uint64_t(head[at + 2]) << 8) | head[at + 3];
    };
    if (be32(16) * be32(20) > kMaxFullDecodePixels) return pv::fail(std::string("too_large"));
    Decoding decoding;
    const char* why = "corrupt";
    if (!png_decode_into(file, box, &decoding, &why)) return pv::fail(std::string(why));
    decoding.memory.reset();
    Bytes().swap(decoding.rows);
    return rgba_thumbnail(decoding.shrinker->take(), decoding.size);
}
// ---- GIF: the first frame only ------------------------------------------------

int gif_read(GifFileType* gif, GifByteType* out, int length) {
    if (length <= 0) return 0;
    return static_cast<int>(
        std::fread(out, 1, static_cast<std::size_t>(length), static_cast<FILE*>(gif->UserData)));
}

pv::Result<Thumbnail, std::string> gif_thumbnail(const PictureFile& file, Size box) {
    int error = 0;
    GifFileType* gif = DGifOpen(file.stream(), gif_read, &error);
    if (!gif) return pv::fail(std::string("corrupt"));
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    const std::uint64_t cw = static_cast<std::uint64_t>(std::max(0, gif->SWidth));
    const std::uint64_t ch = static_cast<std::uint64_t>(std::max(0, gif->SHeight));
    if (cw == 0 || ch == 0) return pv::fail(std::string("corrupt"));
    if (cw * ch > kMaxFullDecodePixels) return pv::fail(std::string("too_large"));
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

    // The canvas is transparent where the first frame does not cover it;
    // it is averaged down a row at a time, never made whole. The frame's
    // lines are read as the canvas rows need them; an interlaced frame,
    // whose lines come in four passes, is read whole first.
    const Size size = fit_into(static_cast<int>(cw), static_cast<int>(ch), box);
    auto memory = reserve_decode_memory(gif_decode_bytes(cw, static_cast<std::uint64_t>(desc.Width),
                                                         static_cast<std::uint64_t>(desc.Height),
                                                         desc.Interlace) +
                                        shrink_bytes(cw, size.width, size.height, 4));
    if (!memory) return pv::fail(std::string("too_large"));
    const auto frame_width = static_cast<std::size_t>(desc.Width);
    std::unique_ptr<GifPixelType[]> frame;
    std::vector<GifPixelType> line;
    if (desc.Interlace) {
        // Left as it is allocated: only what is decoded is touched.
        frame.reset(new GifPixelType[frame_width * static_cast<std::size_t>(desc.Height)]);
        static const int offsets[] = {0, 4, 2, 1};
        static const int steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = offsets[pass]; y < desc.Height; y += steps[pass])
                if (DGifGetLine(gif, &frame[static_cast<std::size_t>(y) * frame_width],
                                desc.Width) == GIF_ERROR)
                    return pv::fail(std::string("corrupt"));
    } else {
        line.resize(frame_width);
    }
    PixelShrinker shrinker(static_cast<int>(cw), static_cast<int>(ch), size.width, size.height, 4);
    Bytes row(static_cast<std::size_t>(cw) * 4);
    for (std::uint64_t y = 0; y < ch; ++y) {
        std::fill(row.begin(), row.end(), 0);
        if (y >= static_cast<std::uint64_t>(desc.Top) &&
            y < static_cast<std::uint64_t>(desc.Top) + desc.Height) {
            const GifPixelType* indexes = nullptr;
            if (frame) {
                indexes = &frame[static_cast<std::size_t>(y - desc.Top) * frame_width];
            } else {
                if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
                    return pv::fail(std::string("corrupt"));
                indexes = line.data();
            }
            for (int x = 0; x < desc.Width; ++x) {
                int index = indexes[x];
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                unsigned char* p = &row[static_cast<std::size_t>(desc.Left + x) * 4];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
                p[3] = 0xFF;
            }
        }
        shrinker.add_row(row.data());
    }
    frame.reset();
    memory.reset();
    return rgba_thumbnail(shrinker.take(), size);
}

// ---- HEIC ---------------------------------------------------------------------

// libheif reads the file through this, a box at a time: the boxes it skips
// (the picture data it does not decode) are never read.
struct HeifFileReader {
    const PictureFile* file;
    std::int64_t position = 0;

    static heif_reader callbacks() {
        heif_reader r{};
        r.reader_api_version = 1;
        r.get_position = [](void* self) { return static_cast<HeifFileReader*>(self)->position; };
        r.read = [](void* data, std::size_t size, void* self) {
            auto* reader = static_cast<HeifFileReader*>(self);
            auto* out = static_cast<unsigned char*>(data);
            std::size_t done = 0;
            while (done < size) {
                ssize_t got = ::pread(reader->file->fd(), out + done, size - done,
                                      static_cast<off_t>(reader->position));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return 1;
                done += static_cast<std::size_t>(got);
                reader->position += got;
            }
            return 0;
        };
        r.seek = [](std::int64_t position, void* self) {
            auto* reader = static_cast<HeifFileReader*>(self);
            if (position < 0 || static_cast<std::uint64_t>(position) > reader->file->size())
                return 1;
            reader->position = position;
            return 0;
        };
        r.wait_for_file_size = [](std::int64_t target, void* self) {
            auto* reader = static_cast<HeifFileReader*>(self);
            return target >= 0 && static_cast<std::uint64_t>(target) <= reader->file->size()
                       ? heif_reader_grow_status_size_reached
                       : heif_reader_grow_status_size_beyond_eof;
        };
        return r;
    }
};

struct HeifContext {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* primary = nullptr;
    heif_image_handle* thumb = nullptr;
    heif_image* image = nullptr;
    HeifFileReader reader;
    heif_reader callbacks = HeifFileReader::callbacks();

    explicit HeifContext(const PictureFile& file) : reader{&file} {}
    HeifContext(const HeifContext&) = delete;
    HeifContext& operator=(const HeifContext&) = delete;
    ~HeifContext() {
        if (image) heif_image_release(image);
        if (thumb) heif_image_handle_release(thumb);
        if (primary) heif_image_handle_release(primary);
        heif_context_free(ctx);
    }
    bool open() {
        return ctx &&
               heif_context_read_from_reader(ctx, &callbacks, &reader, nullptr).code ==
                   heif_error_Ok &&
               heif_context_get_primary_image_handle(ctx, &primary).code == heif_error_Ok;
    }
};

pv::Result<Thumbnail, std::string> heic_thumbnail(const PictureFile& file, const std::string& path,
                                                  Size box) {
    HeifContext h(file);
    if (!h.open()) return pv::fail(std::string("corrupt"));
    int pw = heif_image_handle_get_width(h.primary);
    int ph = heif_image_handle_get_height(h.primary);
    if (pw <= 0 || ph <= 0) return pv::fail(std::string("corrupt"));
    heif_image_handle* use = h.primary;
    // Phones store a small preview beside the photo; decoding it is many
    // times cheaper than the photo (HEVC has no reduced decoding), and it is
    // used when it is upright the same way as the photo and covers the size
    // the picture is drawn at, a pixel a point (a phone's 320x240 preview
    // covers the largest picture the PDF draws).
    if (heif_image_handle_get_number_of_thumbnails(h.primary) > 0) {
        heif_item_id id = 0;
        heif_image_handle_get_list_of_thumbnail_IDs(h.primary, &id, 1);
        if (heif_image_handle_get_thumbnail(h.primary, id, &h.thumb).code == heif_error_Ok) {
            int tw = heif_image_handle_get_width(h.thumb);
            int th = heif_image_handle_get_height(h.thumb);
            bool same_shape = (tw > th) == (pw > ph);
            if (same_shape && tw * kPixelsPerPoint >= box.width &&
                th * kPixelsPerPoint >= box.height)
                use = h.thumb;
        }
    }
    // Only what is decoded is bounded: a large photo with a preview is fine.
    // libheif decodes the coded size, before any crop.
    const std::uint64_t coded_width = static_cast<std::uint64_t>(
        std::max(heif_image_handle_get_ispe_width(use), heif_image_handle_get_width(use)));
    const std::uint64_t coded_height = static_cast<std::uint64_t>(
        std::max(heif_image_handle_get_ispe_height(use), heif_image_handle_get_height(use)));
    if (coded_width * coded_height > kMaxFullDecodePixels)
        return pv::fail(std::string("too_large"));
    const int bits = heif_image_handle_get_luma_bits_per_pixel(use);
    auto memory =
        reserve_decode_memory(heif_decode_bytes(coded_width, coded_height, bits > 0 ? bits : 16) +
                              file.size() + shrink_bytes(coded_width, box.width, box.height, 3));
    if (!memory) return pv::fail(std::string("too_large"));
    if (heif_decode_image(use, &h.image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return pv::fail(std::string("corrupt"));
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(h.image, heif_channel_interleaved, &stride);
    int w = heif_image_get_width(h.image, heif_channel_interleaved);
    int hh = heif_image_get_height(h.image, heif_channel_interleaved);
    if (!plane || w <= 0 || hh <= 0 || stride < w * 3) return pv::fail(std::string("corrupt"));
    const Size size = fit_into(w, hh, box);
    PixelShrinker shrinker(w, hh, size.width, size.height, 3);
    for (int y = 0; y < hh; ++y) shrinker.add_row(plane + static_cast<std::size_t>(y) * stride);
    heif_image_release(h.image);
    h.image = nullptr;
    memory.reset();
    return rgb_thumbnail(shrinker.take(), size, unique_id(path, size));
}

// The size a JPEG's header declares (warnings while reading it are left
// to the decoding).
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

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

ImageKind sniff_image_kind(const std::string& path) {
    auto file = PictureFile::open(path);
    return file ? kind_of(file->head(16)) : ImageKind::None;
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
    auto file = PictureFile::open(path);
    if (!file) return pv::fail(std::string("unreadable"));
    const Bytes head = file->head(kJpegHeadBytes);
    const Bytes& b = head;
    ImageProbe probe;
    switch (kind_of(head)) {
        case ImageKind::Jpeg: {
            JpegFacts facts;
            if (!jpeg_header(*file, &facts)) return pv::fail(std::string("corrupt"));
            bool turned = exif_orientation(head) >= 5;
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
            HeifContext h(*file);
            if (!h.open()) return pv::fail(std::string("corrupt"));
            probe.width = heif_image_handle_get_width(h.primary);
            probe.height = heif_image_handle_get_height(h.primary);
            break;
        }
        case ImageKind::None:
            return pv::fail(std::string("corrupt"));
    }
    if (probe.width <= 0 || probe.height <= 0) return pv::fail(std::string("corrupt"));
    return probe;
}

pv::Result<Thumbnail, std::string> load_thumbnail(const std::string& path, double width_pt,
                                                  double height_pt) {
    auto file = PictureFile::open(path);
    if (!file) return pv::fail(std::string("unreadable"));
    const Size box{std::max(1, static_cast<int>(std::ceil(width_pt * kPixelsPerPoint))),
                   std::max(1, static_cast<int>(std::ceil(height_pt * kPixelsPerPoint)))};
    switch (kind_of(file->head(16))) {
        case ImageKind::Jpeg:
            return jpeg_thumbnail(*file, path, box);
        case ImageKind::Png:
            return png_thumbnail(*file, box);
        case ImageKind::Gif:
            return gif_thumbnail(*file, box);
        case ImageKind::Heic:
            return heic_thumbnail(*file, path, box);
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
