#include "delivery/zip_file_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace pv::engine {
namespace {

struct Target {
    int fd;
    zip_uint64_t read_at = 0;
    zip_uint64_t write_at = 0;
    zip_uint64_t written = 0;  // the size of what has been written
    zip_error_t error{};
};

zip_int64_t fail_with(Target* t, int zip_code) {
    zip_error_set(&t->error, zip_code, errno);
    return -1;
}

zip_int64_t target_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* t = static_cast<Target*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            t->read_at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            for (;;) {
                ssize_t n = ::pread(t->fd, data, length, static_cast<off_t>(t->read_at));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return fail_with(t, ZIP_ER_READ);
                t->read_at += static_cast<zip_uint64_t>(n);
                return n;
            }
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            struct stat st {};
            if (::fstat(t->fd, &st) != 0) return fail_with(t, ZIP_ER_READ);
            auto* out = static_cast<zip_stat_t*>(data);
            zip_stat_init(out);
            out->size = static_cast<zip_uint64_t>(st.st_size);
            out->valid |= ZIP_STAT_SIZE;
            return sizeof(*out);
        }
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_SEEK_WRITE: {
            const bool write = cmd == ZIP_SOURCE_SEEK_WRITE;
            zip_uint64_t size = t->written;
            if (!write) {
                struct stat st {};
                if (::fstat(t->fd, &st) != 0) return fail_with(t, ZIP_ER_SEEK);
                size = static_cast<zip_uint64_t>(st.st_size);
            }
            zip_uint64_t& at = write ? t->write_at : t->read_at;
            zip_int64_t to = zip_source_seek_compute_offset(at, size, data, length, &t->error);
            if (to < 0) return -1;
            at = static_cast<zip_uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(t->read_at);
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(t->write_at);
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
            // The file was made for this archive: starting over, giving up
            // or an archive with nothing in it all leave it empty.
            if (::ftruncate(t->fd, 0) != 0) return fail_with(t, ZIP_ER_WRITE);
            t->write_at = t->written = 0;
            return 0;
        case ZIP_SOURCE_WRITE: {
            const auto* bytes = static_cast<const char*>(data);
            zip_uint64_t done = 0;
            while (done < length) {
                ssize_t n = ::pwrite(t->fd, bytes + done, length - done,
                                     static_cast<off_t>(t->write_at + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return fail_with(t, ZIP_ER_WRITE);
                done += static_cast<zip_uint64_t>(n);
            }
            t->write_at += done;
            if (t->write_at > t->written) t->written = t->write_at;
            return static_cast<zip_int64_t>(done);
        }
        case ZIP_SOURCE_COMMIT_WRITE:
            if (::ftruncate(t->fd, static_cast<off_t>(t->written)) != 0)
                return fail_with(t, ZIP_ER_WRITE);
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&t->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&t->error);
            delete t;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        default:
            zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

zip_t* open_zip_in_file(int fd) {
    auto* target = new Target{fd};
    zip_error_init(&target->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(target_source, target, &error);
    if (!source) {
        zip_error_fini(&target->error);
        delete target;
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* zip = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    if (!zip) zip_source_free(source);
    zip_error_fini(&error);
    return zip;
}

}  // namespace pv::engine
