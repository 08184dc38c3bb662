#include "stage/temp_pdf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "core/random_hex.h"

namespace pv::engine {

EngineResult<TempPdfFile> TempPdfFile::create() {
    auto temp = canonical_temp_dir();
    if (!temp) return fail(std::move(temp).error());
    int dir_fd = ::open(temp->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return fail(output_error("pdf_render_failed", "The temporary directory cannot be opened."));
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string name = "palvatrenook-consumer-pdf-" + std::to_string(::getpid()) + "-" +
                           random_hex(16) + ".pdf";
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
