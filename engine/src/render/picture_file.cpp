#include "render/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pv::render::pictures {

std::optional<PictureFile> PictureFile::open(const std::string& path) {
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

Bytes PictureFile::head(std::size_t n) const {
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

}  // namespace pv::render::pictures
