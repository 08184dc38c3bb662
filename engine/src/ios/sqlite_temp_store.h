// A bounded temporary store for one SQLite connection: a VFS that hands
// every call to the default one, except that the temporary files SQLite
// opens for the connection (sorts, transient tables, automatic indexes) may
// together hold at most a budget of bytes. A write past it fails as a full
// disk would, so a sort or join over hostile data ends in an error instead
// of filling the disk. The main database may be a copy still being made
// (read_while_copied). The VFS is registered under a name of its own while
// the object lives; the connection must be closed before it goes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pv::engine {
class GrowingCopy;
}

namespace pv::engine::ios {

class BoundedTempVfs {
  public:
    // Null when SQLite has no default VFS or refuses the registration.
    static std::unique_ptr<BoundedTempVfs> create(std::uint64_t budget_bytes);
    ~BoundedTempVfs();
    BoundedTempVfs(const BoundedTempVfs&) = delete;
    BoundedTempVfs& operator=(const BoundedTempVfs&) = delete;

    const char* name() const { return name_.c_str(); }
    // A write was refused for the budget.
    bool exhausted() const { return exhausted_; }

    // The main database is a copy still being made: every read waits for
    // its bytes (and fails when the copy never wrote them), and its size is
    // the one the copy will have.
    void read_while_copied(GrowingCopy* copy, std::uint64_t size) {
        growing_ = copy;
        growing_size_ = size;
    }

    // Used by the file methods: whether `more` bytes fit, taking them if so.
    bool take(std::uint64_t more);
    void give_back(std::uint64_t bytes) { used_ -= bytes; }

  private:
    BoundedTempVfs() = default;

    sqlite3_vfs vfs_{};
    sqlite3_vfs* base_ = nullptr;
    std::string name_;
    std::uint64_t budget_ = 0;
    std::uint64_t used_ = 0;
    bool exhausted_ = false;
    GrowingCopy* growing_ = nullptr;
    std::uint64_t growing_size_ = 0;
    friend struct BoundedTempVfsAccess;
};

}  // namespace pv::engine::ios
