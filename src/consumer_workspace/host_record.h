// The record of what this process owns in the temporary directory and in
// folders it delivers to, kept on disk while it runs, so that a later start
// of the program can take away what a process that died left behind (a
// crash, a kill -9): stages, temporary PDFs, and what engine children were
// writing when they died with it.
//
// Place: <canonical temporary directory>/palvatrenook-hosts-<uid>/ (0700,
// this user's), one folder "host-<32 hex>" per running process holding
// "lock", locked (flock) for the process's whole life, and one small marker
// file per thing owned. The lock, not a pid, says whether the owner is gone:
// it is released only when the process ends, however it ends, and pids are
// reused. A folder whose lock can be taken belongs to no running process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/directory_fd.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace pv::host_record {

// "palvatrenook-hosts-<uid>".
std::string records_folder_name();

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

    // At the end of the exit pass: when nothing but the lock is left, the
    // record goes, and the records folder with it when it is empty. A record
    // still naming something stays for the next start to take away.
    void close_if_empty();

  private:
    HostRecord(std::string temp, directory_fd::DirectoryFd root, directory_fd::DirectoryFd dir,
               std::string name, int lock_fd);
    std::string temp_;
    directory_fd::DirectoryFd root_;
    directory_fd::DirectoryFd dir_;
    std::string name_;  // "host-<32 hex>"
    UniqueFd lock_;     // held locked while the process runs
};

// The process's record, set once at start-up; null when none was made (a
// test working in process, or a records folder that is not this user's).
HostRecord* current();
void install(std::unique_ptr<HostRecord> record);

// A fresh 32-digit lower-case hexadecimal name part.
std::string random_hex32();

// Another process's record, locked by this one: what a start-up sweep reads
// and empties. Null when it is still locked by its owner (alive), or is not
// a record folder this user owns.
class DeadRecord {
  public:
    static std::unique_ptr<DeadRecord> take(int root_fd, const std::string& name);
    DeadRecord(const DeadRecord&) = delete;
    DeadRecord& operator=(const DeadRecord&) = delete;

    int dir_fd() const { return dir_.get(); }
    const std::string& name() const { return name_; }
    // The marker names in it, the lock left out.
    std::vector<std::string> markers() const;
    // A marker's content (at most `limit` bytes; none when larger or unreadable).
    std::optional<std::string> read(const std::string& marker, std::size_t limit) const;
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

// Opens the records folder in `canonical_temp` if it is there and this
// user's alone; invalid otherwise.
directory_fd::DirectoryFd open_records_folder(const std::string& canonical_temp);

// Names of the running processes' records (their locks held): the markers of
// each, for a sweep to leave alone whatever a live process claims.
std::vector<std::string> live_markers(int root_fd);

}  // namespace pv::host_record
