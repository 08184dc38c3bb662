#include "stage/temp_pdf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "core/random_hex.h"
#include "core/removed_at_crash.h"

namespace pv::engine {

EngineResult<TempPdfFile> TempPdfFile::create() {
    auto temp = canonical_temp_dir();
    if (!temp) return fail(std::move(temp).error());
    UniqueFd dir_fd(::open(temp->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd)
        return fail(output_error("pdf_render_failed", "The temporary directory cannot be opened."));
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string name = "palvatrenook-consumer-pdf-" + std::to_string(::getpid()) + "-" +
                           random_hex(16) + ".pdf";
        int fd = ::openat(dir_fd.get(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            remove_at_crash(dir_fd.get(), name);
            return TempPdfFile(dir_fd.release(), fd, *temp / name, name);
        }
        if (errno != EEXIST) break;
    }
    return fail(output_error("pdf_render_failed", "The temporary PDF cannot be created."));
}

bool TempPdfFile::keep() {
    bool ok = ::fsync(fd_.get()) == 0;
    ok = fd_.close() && ok;
    kept_ = ok;
    if (ok) forget_at_crash();
    return ok;
}

TempPdfFile::~TempPdfFile() {
    fd_.reset();
    if (!kept_ && dir_fd_) forget_at_crash();
    // Removed by name relative to the directory it was made in, so a rename
    // of the temporary directory meanwhile cannot point this at another file.
    if (!kept_ && dir_fd_ && !name_.empty()) ::unlinkat(dir_fd_.get(), name_.c_str(), 0);
}

}  // namespace pv::engine
