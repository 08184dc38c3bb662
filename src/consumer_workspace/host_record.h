// The record of what this process owns in the temporary directory and in
// folders it delivers to, kept on disk while it runs, so that a later start
// of the program can take away what a process that died left behind (a
// crash, a kill -9): stages, temporary PDFs, and what engine children were
// writing when they died with it.
//
// Place: a records folder directly in the canonical temporary directory,
// "palvatrenook-hosts-<uid>-<32 hex>", made 0700 under a name drawn at
// random, and trusted only when it is a directory (not a link) of this user
// closed to everyone else. In a shared /tmp any user can take any fixed name
// first, as a folder open to all, a link, a file or a FIFO; a random name
// cannot be taken ahead of time, and whatever someone else puts under the
// prefix fails the owner and mode test and is never looked into. Processes
// share a folder they find and make one when they find none. Builds before
// this one kept theirs at "palvatrenook-hosts-<uid>": swept when it passes
// the same test, never made.
//
// Inside: one folder "host-<32 hex>" per running process holding "lock",
// locked (flock) for the process's whole life, and one small marker file per
// thing owned. The lock, not a pid, says whether the owner is gone: it is
// released only when the process ends, however it ends, and pids are
// reused. A folder whose lock can be taken belongs to no running process.
// Nothing in a records folder is followed or waited on: entries are opened
// without following links and without blocking, and read only when they are
// regular files of this user.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/directory_fd.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace pv::host_record {

// A records folder that passed the test: its name in the temporary
// directory, and the folder held open.
struct RecordsFolder {
    std::string name;
    directory_fd::DirectoryFd fd;
};

// Every records folder of this user's alone in the temporary directory
// `temp_fd`, in the order the listing gives them.
std::vector<RecordsFolder> open_records_folders(int temp_fd);

class HostRecord {
  public:
    // Makes and locks this process's record in `canonical_temp`: the folder
    // is made under a hidden name, locked, and only then given its name, so
    // no one ever sees it unlocked. A failure says what went wrong.
    static Result<std::unique_ptr<HostRecord>, std::string> create(
        const std::string& canonical_temp);
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;

    // A new marker file `name` with `content` (created 0600, not there
    // before); false when it cannot be written whole.
    bool add(const std::string& name, std::string_view content);
    void remove(const std::string& name);
    // The record folder's descriptor (for markers renamed or touched by name).
    int dir_fd() const { return dir_.get(); }
    const std::string& temp_dir() const { return temp_; }
    const std::string& name() const { return name_; }
    // The records folder it lies in.
    const std::string& folder_name() const { return folder_name_; }

    // At the end of the exit pass: when nothing but the lock is left, the
    // record goes, and the records folder with it when it is empty. A record
    // still naming something stays for the next start to take away.
    void close_if_empty();

  private:
    HostRecord(std::string temp, RecordsFolder folder, directory_fd::DirectoryFd dir,
               std::string name, int lock_fd);
    std::string temp_;
    std::string folder_name_;
    directory_fd::DirectoryFd root_;
    directory_fd::DirectoryFd dir_;
    std::string name_;  // "host-<32 hex>"
    UniqueFd lock_;     // held locked while the process runs
};

// The process's record, set once at start-up; null when none was made (a
// test working in process, or a temporary directory it cannot write).
HostRecord* current();
void install(std::unique_ptr<HostRecord> record);

// A fresh 32-digit lower-case hexadecimal name part.
std::string random_hex32();

// Writes a new marker `name` in the record folder `dir_fd` (0600, not there
// before); false, with nothing left, when it cannot be written whole.
bool write_marker(int dir_fd, const std::string& name, std::string_view content);

// A marker's content: at most `limit` bytes of a regular file of this user,
// opened without following a link and without waiting on a FIFO; none when
// it is anything else, larger, or unreadable.
std::optional<std::string> read_marker(int dir_fd, const std::string& name, std::size_t limit);

// Another process's record, locked by this one: what a start-up sweep reads
// and empties. Null when it is still locked by its owner (alive), or is not
// a record folder this user owns.
class DeadRecord {
  public:
    static std::unique_ptr<DeadRecord> take(int root_fd, const std::string& name);
    DeadRecord(const DeadRecord&) = delete;
    DeadRecord& operator=(const DeadRecord&) = delete;

    // Whether its lock was there and is now held here. Only then does what
    // its markers name count as its owner's: a record without a lock is one
    // its owner was making or removing as it ended, which names nothing.
    bool locked() const { return static_cast<bool>(lock_); }
    int dir_fd() const { return dir_.get(); }
    const std::string& name() const { return name_; }
    // The marker names in it, the lock left out.
    std::vector<std::string> markers() const;
    std::optional<std::string> read(const std::string& marker, std::size_t limit) const {
        return read_marker(dir_.get(), marker, limit);
    }
    bool add(const std::string& marker, std::string_view content) {
        return write_marker(dir_.get(), marker, content);
    }
    void remove(const std::string& marker);
    // Removes the record when no marker is left in it.
    void close_if_empty();

  private:
    DeadRecord(int root_fd, std::string name, directory_fd::DirectoryFd dir, int lock_fd)
        : root_fd_(root_fd), name_(std::move(name)), dir_(std::move(dir)), lock_(lock_fd) {}
    int root_fd_;
    std::string name_;
    directory_fd::DirectoryFd dir_;
    UniqueFd lock_;  // none for a record without a lock
};

// Each running process's record in the records folder `root_fd` (its lock
// held by its owner): the record folder and its marker names, for a sweep
// to leave alone whatever a live process claims.
void for_each_live_record(
    int root_fd, const std::function<void(int dir_fd, const std::vector<std::string>&)>& seen);

}  // namespace pv::host_record
