// A bounded temporary store for one SQLite connection: a VFS that hands
// every call to the default one, except that the temporary files SQLite
// opens for the connection (sorts, transient tables, automatic indexes) may
// together hold at most a budget of bytes. A write past it fails as a full
// disk would, so a sort or join over hostile data ends in an error instead
// of filling the disk. The VFS is registered under a name of its own while
// the object lives; the connection must be closed before it goes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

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
    friend struct BoundedTempVfsAccess;
};

}  // namespace pv::engine::ios
