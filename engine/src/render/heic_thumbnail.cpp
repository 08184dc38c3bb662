#include "render/heic_thumbnail.h"

#include <libheif/heif.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace pv::render::pictures {
namespace {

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

}  // namespace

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

std::optional<ImageProbe> heic_size(const PictureFile& file) {
    HeifContext h(file);
    if (!h.open()) return std::nullopt;
    return ImageProbe{heif_image_handle_get_width(h.primary),
                      heif_image_handle_get_height(h.primary)};
}

}  // namespace pv::render::pictures
