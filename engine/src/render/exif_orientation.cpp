#include "render/exif_orientation.h"

#include <algorithm>
#include <cstring>

namespace pv::render::pictures {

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

}  // namespace pv::render::pictures
