#include "render/temp_pdf_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"

namespace pv::engine {

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::getrandom(raw.data() + done, bytes - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

EngineResult<TempPdfFile> TempPdfFile::create() {
    auto temp = canonical_temp_dir();
    if (!temp) return fail(std::move(temp).error());
    int dir_fd = ::open(temp->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return fail(output_error("pdf_render_failed", "The temporary directory cannot be opened."));
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string name = "palvatrenook-consumer-pdf-" + random_hex(16) + ".pdf";
        int fd = ::openat(dir_fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            return TempPdfFile(dir_fd, fd, *temp / name, name);
        }
        if (errno != EEXIST) break;
    }
    ::close(dir_fd);
    return fail(output_error("pdf_render_failed", "The temporary PDF cannot be created."));
}

TempPdfFile::TempPdfFile(TempPdfFile&& other) noexcept
    : dir_fd_(other.dir_fd_),
      fd_(other.fd_),
      path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      kept_(other.kept_) {
    other.dir_fd_ = -1;
    other.fd_ = -1;
    other.kept_ = true;
}

bool TempPdfFile::keep() {
    bool ok = ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    kept_ = ok;
    return ok;
}

TempPdfFile::~TempPdfFile() {
    if (fd_ >= 0) ::close(fd_);
    // Removed by name relative to the directory it was made in, so a rename
    // of the temporary directory meanwhile cannot point this at another file.
    if (!kept_ && dir_fd_ >= 0 && !name_.empty()) ::unlinkat(dir_fd_, name_.c_str(), 0);
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

}  // namespace pv::engine
