// An unencrypted iPhone backup folder opened for reading: its encryption
// checked (Manifest.plist, and Manifest.db as the second signal), Manifest.db
// read from a private snapshot, and files found by (domain, relativePath).
// Databases are only ever read from verified snapshots in the work folder;
// nothing is opened or written inside the user's backup. Everything inside
// it is reached from the folder without following a link (SourceFolder).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine_error.h"
#include "core/files.h"
#include "core/growing_copy.h"
#include "core/work_dir.h"
#include "ios/backup_metadata.h"
#include "ios/sqlite_db.h"
#include "stage/diagnostics_trace.h"

namespace pv::engine::ios {

struct ManifestFile {
    std::string file_id;
    std::int64_t flags = 0;
    std::string domain;
    std::string relative_path;
};

// A private copy of a file in the backup, and what the original looked like
// when it was copied. Checked through the backup it came from, while that is
// open. A database's write-ahead log is copied beside it under the same rule
// and folded into the copy, so messages that live only in the log are read.
class Snapshot {
  public:
    const std::filesystem::path& copy() const { return copy_; }
    // A copy made while it is read (snapshot_database's `growing`), null
    // once made or for any other; the size the original had.
    GrowingCopy* growing() const { return growing_.get(); }
    std::uint64_t original_size() const { return static_cast<std::uint64_t>(before_.st_size); }
    // Waits for a growing copy's end and checks it as a copy made at once
    // is checked: the original kept its identity, size and time throughout.
    EngineStatus finish_copy() const;
    // The original (and its log) is still the file that was copied.
    EngineStatus verify_unchanged() const;
    // What the source description says of the database's log when the backup
    // has one that could not be applied, or not all of it.
    const std::optional<std::string>& note() const { return note_; }
    // The database's name for messages, and whether its log was folded in:
    // "sms.db with its write-ahead log applied".
    std::string label() const;

  private:
    friend class IosBackup;
    const SourceFolder* folder_ = nullptr;
    std::string source_;
    std::filesystem::path copy_;
    struct stat before_ {};
    std::unique_ptr<Snapshot> log_;
    std::optional<std::string> note_;
    std::string name_;
    bool log_applied_ = false;
    DiagnosticsTrace* trace_ = nullptr;
    std::unique_ptr<GrowingCopy> growing_;
    mutable std::optional<EngineStatus> finished_;
};

// Manifest entries of one domain below a path prefix, by relativePath.
struct DomainIndex {
    std::unordered_multimap<std::string, ManifestFile> files;
};

enum class StoredFile { present, missing };

class IosBackup {
  public:
    static EngineResult<std::unique_ptr<IosBackup>> open(const std::string& path, WorkDir& work,
                                                         DiagnosticsTrace& trace);

    const std::string& path() const { return path_; }
    const BackupDescription& description() const { return description_; }

    // Where an entry's file lies in the backup, relative to its folder, once
    // its fileID and kind are checked. Missing files are reported as such;
    // links (the file's or its folder's) and odd ids fail.
    EngineResult<std::pair<StoredFile, std::string>> stored_file(const ManifestFile& entry,
                                                                 ErrorCode unsafe_code) const;
    // Where the entry's file would lie, once its fileID and kind are checked,
    // without looking: for files that are opened beneath the folder later
    // anyway, which tells a missing file and a link apart then.
    EngineResult<std::string> stored_name(const ManifestFile& entry, ErrorCode unsafe_code) const;

    // A database the backup lists, copied into the work folder and verified.
    // Absent from Manifest.db: empty when not required, else
    // "ios_database_reference_missing". accept_unlisted also takes a file
    // stored under its computed fileID that Manifest.db does not list (an
    // optional helper database only); missing_file_ok treats a listed file
    // that is not there as absent (a helper the extraction can do without).
    // `growing`: a database without a log to fold in is copied on a thread
    // and may be read as the copy grows; its check waits for finish_copy.
    EngineResult<std::unique_ptr<Snapshot>> snapshot_database(
        const std::string& domain, const std::string& relative_path, bool required,
        bool accept_unlisted = false, bool missing_file_ok = false, bool growing = false);

    EngineResult<DomainIndex> index_domain(const std::string& domain,
                                           const std::string& prefix) const;

    // Every snapshot taken is still its original's copy.
    EngineStatus verify_snapshots() const;
    // The notes of the snapshots taken so far (Manifest.db's first), for the
    // source description.
    std::vector<std::string> snapshot_notes() const;

  private:
    IosBackup() = default;
    EngineResult<std::vector<ManifestFile>> lookup(const std::string& domain,
                                                   const std::string& relative_path) const;
    // The entries Manifest.db lists under the name, or the file stored under
    // its computed fileID when accept_unlisted and it lists none.
    EngineResult<std::vector<ManifestFile>> entries(const std::string& domain,
                                                    const std::string& relative_path,
                                                    bool accept_unlisted) const;
    EngineResult<std::unique_ptr<Snapshot>> take_snapshot(const std::string& source,
                                                          const std::filesystem::path& copy,
                                                          bool growing = false);
    // The log Manifest.db lists beside a database (relative_path + "-wal").
    EngineStatus fold_listed_log(Snapshot& db, const std::string& domain,
                                 const std::string& relative_path, bool accept_unlisted);
    // Copies the log stored at `source` beside the database's copy and folds
    // it in; a log that cannot be read or applied, or that belongs to another
    // database, leaves the database as its file alone, with a note.
    EngineStatus fold_log(Snapshot& db, const std::string& source, const std::string& label);

    std::string path_;
    std::optional<SourceFolder> folder_;
    WorkDir* work_ = nullptr;
    DiagnosticsTrace* trace_ = nullptr;
    BackupDescription description_;
    std::unique_ptr<Snapshot> manifest_snapshot_;
    std::optional<SqliteDb> manifest_;
    std::vector<const Snapshot*> snapshots_;
};

}  // namespace pv::engine::ios
