// File operations of the delivery, all relative to an open directory so a
// folder renamed or swapped for a link half way cannot redirect them. Files
// are opened without following links. Copies are not flushed one by one: a
// folder of copies is flushed as a whole (flush_file_system) before it is
// moved into place, so it is on the disk before it appears; that flush
// covers a staged file given a second name as well. Directories
// are held, opened, compared and removed through common/directory_fd.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/directory_fd.h"

namespace pv::engine {

struct Digest {
    std::string sha256;
    std::uint64_t size = 0;
};

enum class ReadStatus { ok, missing, not_regular, failed };

// Hashes the regular file dir_fd/name (no link).
ReadStatus hash_entry(int dir_fd, const std::string& name, Digest* digest);

enum class LinkStatus { linked, not_linked, not_regular, read_failed };

// Gives the staged file from_dir/from_name a second name to_dir/to_name,
// so no byte is copied and the stage's removal of its own name frees
// nothing, and hashes the file under that name (no link followed). Mode
// 0600 as a copy's. not_linked when the two folders are on different file
// systems, the file system has no second links (links_work is then cleared
// for every later file) or the file has more names than the stage's: the
// caller copies instead. Every status but linked leaves no to_name.
LinkStatus link_entry(int from_dir, const std::string& from_name, int to_dir,
                      const std::string& to_name, std::atomic<bool>* links_work, Digest* digest);

enum class CopyStatus { ok, source_missing, source_not_regular, read_failed, write_failed };

// Copies a regular file into a new file (O_EXCL, 0600) in to_dir, not yet
// flushed; the digest is that of the bytes read.
CopyStatus copy_entry(int from_dir, const std::string& from_name, int to_dir,
                      const std::string& to_name, Digest* digest);

bool fsync_dir(int dir_fd);

// Flushes everything written to the file system that holds dir_fd (syncfs):
// one flush for a folder of many files instead of one per file. False when
// the flush, or any write-back on that file system since dir_fd was
// opened, failed.
bool flush_file_system(int dir_fd);

// Writes a whole file in place (created 0600 if new), flushed.
bool write_whole_file(int dir_fd, const std::string& name, const std::string& bytes);

// The process's file-creation mask, without changing it for good.
unsigned current_umask();

}  // namespace pv::engine
