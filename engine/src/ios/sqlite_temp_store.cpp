#include "ios/sqlite_temp_store.h"

#include <algorithm>
#include <atomic>

#include "core/growing_copy.h"

namespace pv::engine::ios {

namespace {

// A temporary file: the default VFS's file right behind this header, and the
// bytes it holds as far as the budget is concerned (its furthest extent). The
// main database while its copy is made has the same header, with the copy
// and the size it will have (and no extent: nothing is written to it).
struct TempFile {
    sqlite3_file header;
    BoundedTempVfs* owner;
    sqlite3_int64 extent;
    GrowingCopy* growing;
    sqlite3_int64 growing_size;
    alignas(8) unsigned char real[1];  // the default VFS's file, szOsFile bytes
};

sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<TempFile*>(file)->real);
}

TempFile* temp(sqlite3_file* file) {
    return reinterpret_cast<TempFile*>(file);
}

// Grows the file's extent to `end`, when the budget allows.
bool extend(sqlite3_file* file, sqlite3_int64 end) {
    TempFile* f = temp(file);
    if (end <= f->extent) return true;
    if (!f->owner->take(static_cast<std::uint64_t>(end - f->extent))) return false;
    f->extent = end;
    return true;
}

int temp_close(sqlite3_file* file) {
    TempFile* f = temp(file);
    f->owner->give_back(static_cast<std::uint64_t>(f->extent));
    f->extent = 0;
    return real(file)->pMethods->xClose(real(file));
}

int temp_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

int temp_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (amount < 0 || offset < 0 || !extend(file, offset + amount)) return SQLITE_FULL;
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}

int temp_truncate(sqlite3_file* file, sqlite3_int64 size) {
    int rc = real(file)->pMethods->xTruncate(real(file), size);
    TempFile* f = temp(file);
    if (rc == SQLITE_OK && size >= 0 && size < f->extent) {
        f->owner->give_back(static_cast<std::uint64_t>(f->extent - size));
        f->extent = size;
    }
    return rc;
}

int temp_sync(sqlite3_file* file, int flags) {
    return real(file)->pMethods->xSync(real(file), flags);
}

int temp_file_size(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}

int temp_lock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xLock(real(file), level);
}

int temp_unlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
}

int temp_check_reserved(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}

int temp_file_control(sqlite3_file* file, int op, void* arg) {
    // A size hint grows the file without a write.
    if (op == SQLITE_FCNTL_SIZE_HINT && !extend(file, *static_cast<sqlite3_int64*>(arg))) {
        return SQLITE_FULL;
    }
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}

int temp_sector_size(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
}

int temp_device_characteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

// Version 1: no shared memory and no memory mapping, so every byte that
// reaches a temporary file passes through temp_write.
const sqlite3_io_methods kTempMethods = {
    1,
    temp_close,
    temp_read,
    temp_write,
    temp_truncate,
    temp_sync,
    temp_file_size,
    temp_lock,
    temp_unlock,
    temp_check_reserved,
    temp_file_control,
    temp_sector_size,
    temp_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int growing_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    TempFile* f = temp(file);
    if (amount < 0 || offset < 0) return SQLITE_IOERR_READ;
    // Past the end the copy will have, the default file reads short as
    // ever; below it, only bytes the copy holds are read.
    const sqlite3_int64 end = std::min<sqlite3_int64>(offset + amount, f->growing_size);
    if (end > offset && !f->growing->wait_for(static_cast<std::uint64_t>(end))) {
        return SQLITE_IOERR_READ;
    }
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

int growing_write(sqlite3_file*, const void*, int, sqlite3_int64) {
    return SQLITE_READONLY;
}

int growing_truncate(sqlite3_file*, sqlite3_int64) {
    return SQLITE_READONLY;
}

int growing_file_size(sqlite3_file* file, sqlite3_int64* size) {
    *size = temp(file)->growing_size;
    return SQLITE_OK;
}

// The main database while its copy is made: read only where the copy has
// got, at the size it will have; otherwise a temporary file's methods
// (version 1 as well: the database is opened immutable, with no shared
// memory, so every read passes through growing_read).
sqlite3_io_methods growing_methods() {
    sqlite3_io_methods methods = kTempMethods;
    methods.xRead = growing_read;
    methods.xWrite = growing_write;
    methods.xTruncate = growing_truncate;
    methods.xFileSize = growing_file_size;
    return methods;
}

const sqlite3_io_methods kGrowingMethods = growing_methods();

std::atomic<unsigned> g_next_name{0};

}  // namespace

struct BoundedTempVfsAccess {
    static sqlite3_vfs* base(sqlite3_vfs* vfs) {
        return static_cast<BoundedTempVfs*>(vfs->pAppData)->base_;
    }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* out_flags) {
        sqlite3_vfs* b = base(vfs);
        constexpr int kTempKinds = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL |
                                   SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;
        auto* owner = static_cast<BoundedTempVfs*>(vfs->pAppData);
        const bool growing =
            name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 && owner->growing_;
        if (!growing && name != nullptr && (flags & kTempKinds) == 0) {
            return b->xOpen(b, name, file, flags, out_flags);
        }
        TempFile* f = temp(file);
        f->header.pMethods = nullptr;
        sqlite3_file* inner = real(file);
        inner->pMethods = nullptr;
        // A copy's file exists once the copy has started.
        if (growing && !owner->growing_->wait_for(0)) return SQLITE_CANTOPEN;
        int rc = b->xOpen(b, name, inner, flags, out_flags);
        if (rc != SQLITE_OK) {
            if (inner->pMethods) inner->pMethods->xClose(inner);
            return rc;
        }
        f->owner = owner;
        f->extent = 0;
        f->growing = growing ? owner->growing_ : nullptr;
        f->growing_size = growing ? static_cast<sqlite3_int64>(owner->growing_size_) : 0;
        f->header.pMethods = growing ? &kGrowingMethods : &kTempMethods;
        return SQLITE_OK;
    }
    static int remove(sqlite3_vfs* vfs, const char* name, int sync_dir) {
        return base(vfs)->xDelete(base(vfs), name, sync_dir);
    }
    static int access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
        return base(vfs)->xAccess(base(vfs), name, flags, out);
    }
    static int full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
        return base(vfs)->xFullPathname(base(vfs), name, size, out);
    }
    static void* dl_open(sqlite3_vfs* vfs, const char* name) {
        return base(vfs)->xDlOpen(base(vfs), name);
    }
    static void dl_error(sqlite3_vfs* vfs, int size, char* out) {
        base(vfs)->xDlError(base(vfs), size, out);
    }
    static void (*dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
        return base(vfs)->xDlSym(base(vfs), handle, symbol);
    }
    static void dl_close(sqlite3_vfs* vfs, void* handle) { base(vfs)->xDlClose(base(vfs), handle); }
    static int randomness(sqlite3_vfs* vfs, int size, char* out) {
        return base(vfs)->xRandomness(base(vfs), size, out);
    }
    static int sleep(sqlite3_vfs* vfs, int microseconds) {
        return base(vfs)->xSleep(base(vfs), microseconds);
    }
    static int current_time(sqlite3_vfs* vfs, double* out) {
        return base(vfs)->xCurrentTime(base(vfs), out);
    }
    static int last_error(sqlite3_vfs* vfs, int size, char* out) {
        return base(vfs)->xGetLastError(base(vfs), size, out);
    }
    static int current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
        return base(vfs)->xCurrentTimeInt64(base(vfs), out);
    }

    static void fill(BoundedTempVfs& v) {
        v.vfs_.iVersion = 2;
        v.vfs_.szOsFile = static_cast<int>(offsetof(TempFile, real)) + v.base_->szOsFile;
        v.vfs_.mxPathname = v.base_->mxPathname;
        v.vfs_.zName = v.name_.c_str();
        v.vfs_.pAppData = &v;
        v.vfs_.xOpen = open;
        v.vfs_.xDelete = remove;
        v.vfs_.xAccess = access;
        v.vfs_.xFullPathname = full_pathname;
        v.vfs_.xDlOpen = dl_open;
        v.vfs_.xDlError = dl_error;
        v.vfs_.xDlSym = dl_sym;
        v.vfs_.xDlClose = dl_close;
        v.vfs_.xRandomness = randomness;
        v.vfs_.xSleep = sleep;
        v.vfs_.xCurrentTime = current_time;
        v.vfs_.xGetLastError = last_error;
        v.vfs_.xCurrentTimeInt64 = current_time_int64;
    }
};

std::unique_ptr<BoundedTempVfs> BoundedTempVfs::create(std::uint64_t budget_bytes) {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base || base->iVersion < 2) return nullptr;
    std::unique_ptr<BoundedTempVfs> v(new BoundedTempVfs());
    v->base_ = base;
    v->budget_ = budget_bytes;
    v->name_ = "pv-bounded-temp-" + std::to_string(g_next_name.fetch_add(1));
    BoundedTempVfsAccess::fill(*v);
    if (sqlite3_vfs_register(&v->vfs_, 0) != SQLITE_OK) return nullptr;
    return v;
}

BoundedTempVfs::~BoundedTempVfs() {
    if (vfs_.zName) sqlite3_vfs_unregister(&vfs_);
}

bool BoundedTempVfs::take(std::uint64_t more) {
    if (more > budget_ - used_) {
        exhausted_ = true;
        return false;
    }
    used_ += more;
    return true;
}

}  // namespace pv::engine::ios
