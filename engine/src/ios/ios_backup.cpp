#include "ios/ios_backup.h"

#include <openssl/sha.h>

#include "core/files.h"
#include "core/sha256.h"
#include "ios/write_ahead_log.h"

namespace pv::engine::ios {

namespace fs = std::filesystem;

namespace {

bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string sha1_hex(const std::string& text) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0f]);
    }
    return hex;
}

std::string log_note(const std::string& label, bool missing) {
    return "the write-ahead log of " + label +
           (missing ? " is listed in the backup but missing" : " could not be read") +
           ", so its latest changes may be absent";
}

std::string foreign_log_note(const std::string& label, const std::string& reason) {
    return "the write-ahead log beside " + label +
           " was not applied: it belongs to another "
           "database (" +
           reason + "), so " + label + " is read as its file stands";
}

std::string unfinished_log_note(const std::string& label) {
    return "the write-ahead log of " + label +
           " ends in a change that was never completed, left out as SQLite leaves it out";
}

}  // namespace

EngineStatus Snapshot::finish_copy() const {
    if (!growing_) return Ok{};
    if (finished_) return *finished_;
    auto copied = growing_->finish();
    auto after = folder_->status(source_);
    if (!copied) {
        finished_.emplace(fail(std::move(copied).error()));
    } else if (!after || !same_file_state(before_, *after) ||
               static_cast<std::uint64_t>(after->st_size) != *copied) {
        trace_->check("protected_snapshot_verified", false);
        finished_.emplace(
            fail(source_error("source_snapshot_unstable",
                              "A database in the backup changed while it was copied.", true)));
    } else {
        finished_.emplace(Ok{});
    }
    return *finished_;
}

EngineStatus Snapshot::verify_unchanged() const {
    if (auto ok = finish_copy(); !ok) return ok;
    auto now = folder_->status(source_);
    if (!now || !same_file_state(before_, *now)) {
        return fail(source_error("source_snapshot_changed_after_parse",
                                 "A database in the backup changed while it was read.", true));
    }
    if (log_) return log_->verify_unchanged();
    return Ok{};
}

std::string Snapshot::label() const {
    return log_applied_ ? name_ + " with its write-ahead log applied" : name_;
}

EngineResult<std::unique_ptr<IosBackup>> IosBackup::open(const std::string& path, WorkDir& work,
                                                         DiagnosticsTrace& trace) {
    // The folder itself is the one the user chose, also when it is reached
    // through a link; below it nothing is followed.
    auto folder = SourceFolder::open(path);
    if (!folder && folder.error() == FileKind::missing) {
        return fail(
            source_error("consumer_source_missing", "The iPhone backup folder is missing."));
    }
    if (!folder) {
        return fail(source_error("backup_directory_required",
                                 "The iPhone backup must be a readable folder, not a file."));
    }
    std::unique_ptr<IosBackup> backup(new IosBackup());
    backup->path_ = path;
    backup->folder_.emplace(std::move(folder).value());
    backup->work_ = &work;
    backup->trace_ = &trace;
    const SourceFolder& files = *backup->folder_;

    EncryptionVerdict verdict = inspect_backup_encryption(files);
    bool plist_missing = false;
    switch (verdict.status) {
        case EncryptionStatus::encrypted:
            trace.set_backup_encryption("encrypted");
            return fail(source_error("backup_encrypted", "The iPhone backup is encrypted."));
        case EncryptionStatus::unencrypted:
            trace.set_backup_encryption("unencrypted");
            break;
        case EncryptionStatus::unknown:
            trace.set_backup_encryption("unknown");
            if (verdict.error_code != ErrorCode("backup_metadata_missing")) {
                return fail(source_error(*verdict.error_code,
                                         "The backup's Manifest.plist cannot be read."));
            }
            plist_missing = true;
            break;
    }

    FileKind manifest_kind = files.kind("Manifest.db");
    if (manifest_kind == FileKind::missing) {
        if (files.kind("Manifest.mbdb") != FileKind::missing) {
            return fail(source_error("invalid_backup_manifest",
                                     "Backups made by iOS 9 or older are not supported."));
        }
        return fail(source_error("ios_manifest_missing", "The backup has no Manifest.db."));
    }
    if (manifest_kind != FileKind::regular) {
        return fail(
            source_error("ios_manifest_unreadable", "The backup's Manifest.db is not a file."));
    }
    auto snapshot = backup->take_snapshot("Manifest.db", work.fresh_path("Manifest.db"));
    if (!snapshot) return fail(std::move(snapshot).error());
    backup->manifest_snapshot_ = std::move(snapshot).value();
    backup->manifest_snapshot_->name_ = "Manifest.db";
    backup->snapshots_.push_back(backup->manifest_snapshot_.get());
    // Manifest.db cannot list its own log: it lies beside it, when at all.
    switch (files.kind("Manifest.db-wal")) {
        case FileKind::missing:
            break;
        case FileKind::regular: {
            auto folded =
                backup->fold_log(*backup->manifest_snapshot_, "Manifest.db-wal", "Manifest.db");
            if (!folded) return fail(std::move(folded).error());
            break;
        }
        case FileKind::symlink:
            return fail(
                source_error("ios_manifest_unreadable", "The backup's Manifest.db-wal is a link."));
        default:
            backup->manifest_snapshot_->note_ = log_note("Manifest.db", false);
            break;
    }
    auto db = SqliteDb::open(backup->manifest_snapshot_->copy(), "ios_manifest_unreadable",
                             backup->manifest_snapshot_->label());
    std::set<std::string> columns;
    if (db) {
        auto found = db->columns("Files");
        if (!found) return fail(std::move(found).error());
        columns = std::move(found).value();
    }
    bool usable = columns.count("fileID") && columns.count("domain") &&
                  columns.count("relativePath") && columns.count("flags");
    if (!usable) {
        // An encrypted backup's Manifest.db is not SQLite: without Manifest.plist
        // that is all there is to tell.
        if (plist_missing) {
            return fail(source_error("backup_metadata_missing",
                                     "The backup's encryption cannot be confirmed."));
        }
        return fail(
            source_error("ios_manifest_unreadable", "The backup's Manifest.db cannot be read."));
    }
    backup->manifest_.emplace(std::move(db).value());
    backup->description_ = describe_backup(files);
    return backup;
}

EngineResult<std::unique_ptr<Snapshot>> IosBackup::take_snapshot(const std::string& source,
                                                                 const fs::path& copy,
                                                                 bool growing) {
    auto snapshot = std::make_unique<Snapshot>();
    snapshot->folder_ = &*folder_;
    snapshot->source_ = source;
    snapshot->trace_ = trace_;
    auto before = folder_->status(source);
    if (!before) {
        return fail(
            source_error("source_snapshot_missing", "A database in the backup is missing."));
    }
    snapshot->before_ = *before;
    snapshot->copy_ = copy;
    if (growing) {
        const SourceFolder* folder = &*folder_;
        snapshot->growing_ = GrowingCopy::start([folder, source, copy](const CopyProgress& p) {
            return folder->copy_file(source, copy, "source_snapshot_copy_failed", &p);
        });
        if (snapshot->growing_) return snapshot;
    }
    auto copied = folder_->copy_file(source, snapshot->copy_, "source_snapshot_copy_failed");
    if (!copied) return fail(std::move(copied).error());
    auto after = folder_->status(source);
    if (!after || !same_file_state(snapshot->before_, *after) ||
        static_cast<std::uint64_t>(after->st_size) != *copied) {
        trace_->check("protected_snapshot_verified", false);
        return fail(source_error("source_snapshot_unstable",
                                 "A database in the backup changed while it was copied.", true));
    }
    // The copy is the original's as long as the original kept its identity,
    // size and time throughout; nothing else compares their bytes.
    return snapshot;
}

EngineResult<std::vector<ManifestFile>> IosBackup::lookup(const std::string& domain,
                                                          const std::string& relative_path) const {
    auto stmt =
        manifest_->prepare("SELECT fileID, flags FROM Files WHERE domain=? AND relativePath=?");
    if (!stmt) return fail(std::move(stmt).error());
    stmt->bind(1, domain);
    stmt->bind(2, relative_path);
    std::vector<ManifestFile> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        out.push_back({stmt->text(0), stmt->integer(1), domain, relative_path});
    }
    return out;
}

EngineResult<std::string> IosBackup::stored_name(const ManifestFile& entry,
                                                 ErrorCode unsafe_code) const {
    // The stored name comes only from a checked fileID, so no entry can point
    // outside the backup folder.
    if (!is_lower_hex(entry.file_id, 40) ||
        sha1_hex(entry.domain + "-" + entry.relative_path) != entry.file_id || entry.flags != 1) {
        return fail(
            source_error(unsafe_code, "The backup lists a file under an unsafe reference."));
    }
    return entry.file_id.substr(0, 2) + "/" + entry.file_id;
}

EngineResult<std::pair<StoredFile, std::string>> IosBackup::stored_file(
    const ManifestFile& entry, ErrorCode unsafe_code) const {
    auto name = stored_name(entry, unsafe_code);
    if (!name) return fail(std::move(name).error());
    std::string stored = std::move(name).value();
    FileKind kind = folder_->kind(stored);
    if (kind == FileKind::missing) return std::make_pair(StoredFile::missing, stored);
    if (kind != FileKind::regular) {
        return fail(source_error(unsafe_code, "A file in the backup is a link or not a file."));
    }
    return std::make_pair(StoredFile::present, stored);
}

EngineResult<std::vector<ManifestFile>> IosBackup::entries(const std::string& domain,
                                                           const std::string& relative_path,
                                                           bool accept_unlisted) const {
    auto entries = lookup(domain, relative_path);
    if (!entries) return fail(std::move(entries).error());
    if (entries->empty() && accept_unlisted) {
        // Some backups hold the file under its usual name without listing it.
        ManifestFile unlisted{sha1_hex(domain + "-" + relative_path), 1, domain, relative_path};
        auto stored = stored_file(unlisted, "ios_database_unsafe_reference");
        if (stored && stored->first == StoredFile::present) entries->push_back(unlisted);
    }
    return entries;
}

EngineResult<std::unique_ptr<Snapshot>> IosBackup::snapshot_database(
    const std::string& domain, const std::string& relative_path, bool required,
    bool accept_unlisted, bool missing_file_ok, bool growing) {
    auto entries = this->entries(domain, relative_path, accept_unlisted);
    if (!entries) return fail(std::move(entries).error());
    if (entries->empty()) {
        if (!required) return std::unique_ptr<Snapshot>();
        return fail(source_error("ios_database_reference_missing",
                                 "The backup does not list " + relative_path + "."));
    }
    if (entries->size() > 1) {
        return fail(source_error("ios_database_ambiguous",
                                 "The backup lists " + relative_path + " more than once."));
    }
    auto stored = stored_file(entries->front(), "ios_database_unsafe_reference");
    if (!stored) return fail(std::move(stored).error());
    if (stored->first == StoredFile::missing) {
        if (missing_file_ok) return std::unique_ptr<Snapshot>();
        return fail(source_error("ios_database_file_missing", "The backup lists " + relative_path +
                                                                  " but its file is missing."));
    }
    auto name = fs::path(relative_path).filename().string();
    if (growing) {
        // A log to fold in is folded into the whole copy, before any read.
        auto log = this->entries(domain, relative_path + "-wal", accept_unlisted);
        if (!log) return fail(std::move(log).error());
        growing = log->empty();
    }
    auto snapshot = take_snapshot(stored->second, work_->fresh_path(name), growing);
    if (!snapshot) return fail(std::move(snapshot).error());
    (*snapshot)->name_ = name;
    if (auto ok = fold_listed_log(**snapshot, domain, relative_path, accept_unlisted); !ok) {
        return fail(std::move(ok).error());
    }
    snapshots_.push_back(snapshot->get());
    return snapshot;
}

EngineStatus IosBackup::fold_listed_log(Snapshot& db, const std::string& domain,
                                        const std::string& relative_path, bool accept_unlisted) {
    const std::string log = relative_path + "-wal";
    auto listed = entries(domain, log, accept_unlisted);
    if (!listed) return fail(std::move(listed).error());
    if (listed->empty()) return Ok{};
    if (listed->size() > 1) {
        return fail(
            source_error("ios_database_ambiguous", "The backup lists " + log + " more than once."));
    }
    auto stored = stored_file(listed->front(), "ios_database_unsafe_reference");
    if (!stored) return fail(std::move(stored).error());
    std::string label = fs::path(relative_path).filename().string();
    if (stored->first == StoredFile::missing) {
        db.note_ = log_note(label, true);
        return Ok{};
    }
    return fold_log(db, stored->second, label);
}

EngineStatus IosBackup::fold_log(Snapshot& db, const std::string& source,
                                 const std::string& label) {
    const fs::path copy = db.copy_.string() + "-wal";
    auto log = take_snapshot(source, copy);
    if (!log) {
        // A log the backup holds but that cannot be read is said, not fatal;
        // a change while it was copied, or a copy that cannot be written, is.
        const EngineError& e = log.error();
        if (e.code != "source_snapshot_copy_failed" || e.failure_class != FailureClass::source) {
            return fail(std::move(log).error());
        }
        db.note_ = log_note(label, false);
        return Ok{};
    }
    db.log_ = std::move(log).value();
    WriteAheadLog scan = read_write_ahead_log(copy);
    if (scan.state != WriteAheadLog::State::readable) {
        if (scan.state == WriteAheadLog::State::unreadable) db.note_ = log_note(label, false);
        remove_tree(copy);
        return Ok{};
    }
    if (scan.unfinished) db.note_ = unfinished_log_note(label);
    if (scan.committed_frames == 0) {
        remove_tree(copy);
        return Ok{};
    }
    if (auto foreign = foreign_log_reason(db.copy_, scan)) {
        db.note_ = foreign_log_note(label, *foreign);
        remove_tree(copy);
        return Ok{};
    }
    if (fold_write_ahead_log(db.copy_, "source_snapshot_unreadable")) {
        db.log_applied_ = true;
        return Ok{};
    }
    // SQLite gave up part-way: the database is read as its file stands, from
    // a fresh copy.
    db.note_ = log_note(label, false);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        remove_tree(db.copy_.string() + suffix);
    }
    auto again = take_snapshot(db.source_, db.copy_);
    if (!again) return fail(std::move(again).error());
    if (!same_file_state(db.before_, (*again)->before_)) {
        return fail(source_error("source_snapshot_unstable",
                                 "A database in the backup changed while it was copied.", true));
    }
    return Ok{};
}

EngineResult<DomainIndex> IosBackup::index_domain(const std::string& domain,
                                                  const std::string& prefix) const {
    auto stmt = manifest_->prepare(
        "SELECT relativePath, fileID, flags FROM Files WHERE domain=? AND "
        "substr(relativePath, 1, ?)=?");
    if (!stmt) return fail(std::move(stmt).error());
    stmt->bind(1, domain);
    stmt->bind(2, static_cast<std::int64_t>(prefix.size()));
    stmt->bind(3, prefix);
    DomainIndex index;
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        std::string relative = stmt->text(0);
        index.files.emplace(relative,
                            ManifestFile{stmt->text(1), stmt->integer(2), domain, relative});
    }
    return index;
}

std::vector<std::string> IosBackup::snapshot_notes() const {
    std::vector<std::string> notes;
    for (const Snapshot* s : snapshots_) {
        if (s->note_) notes.push_back(*s->note_);
    }
    return notes;
}

EngineStatus IosBackup::verify_snapshots() const {
    for (const Snapshot* s : snapshots_) {
        if (auto ok = s->verify_unchanged(); !ok) {
            trace_->check("protected_snapshot_verified", false);
            return ok;
        }
    }
    trace_->check("protected_snapshot_verified", true);
    return Ok{};
}

}  // namespace pv::engine::ios
