#include "render/gif_thumbnail.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace pv::render::pictures {
namespace {

int gif_read(GifFileType* gif, GifByteType* out, int length) {
    if (length <= 0) return 0;
    return static_cast<int>(
        std::fread(out, 1, static_cast<std::size_t>(length), static_cast<FILE*>(gif->UserData)));
}

}  // namespace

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

}  // namespace pv::render::pictures
