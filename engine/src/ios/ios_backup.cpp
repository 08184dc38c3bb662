#include "ios/ios_backup.h"

#include <openssl/sha.h>

#include "core/files.h"
#include "core/sha256.h"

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

}  // namespace

EngineStatus Snapshot::verify_unchanged() const {
    auto now = folder_->status(source_);
    if (!now || !same_file_state(before_, *now)) {
        return fail(source_error("source_snapshot_changed_after_parse",
                                 "A database in the backup changed while it was read.", true));
    }
    return Ok{};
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
            if (verdict.error_code != "backup_metadata_missing") {
                return fail(source_error(verdict.error_code,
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
    auto snapshot = backup->take_snapshot("Manifest.db", "Manifest.db");
    if (!snapshot) return fail(std::move(snapshot).error());
    backup->manifest_snapshot_ = std::move(snapshot).value();
    backup->snapshots_.push_back(backup->manifest_snapshot_.get());
    auto db = SqliteDb::open(backup->manifest_snapshot_->copy(), "ios_manifest_unreadable");
    auto columns = db ? db->columns("Files") : std::set<std::string>{};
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
                                                                 const std::string& name) {
    auto snapshot = std::make_unique<Snapshot>();
    snapshot->folder_ = &*folder_;
    snapshot->source_ = source;
    auto before = folder_->status(source);
    if (!before) {
        return fail(
            source_error("source_snapshot_missing", "A database in the backup is missing."));
    }
    snapshot->before_ = *before;
    snapshot->copy_ = work_->fresh_path(name);
    auto copied = folder_->copy_file_hashed(source, snapshot->copy_, "source_snapshot_copy_failed");
    if (!copied) return fail(std::move(copied).error());
    auto after = folder_->status(source);
    if (!after || !same_file_state(snapshot->before_, *after) ||
        static_cast<std::uint64_t>(after->st_size) != copied->size) {
        trace_->check("protected_snapshot_verified", false);
        return fail(source_error("source_snapshot_unstable",
                                 "A database in the backup changed while it was copied.", true));
    }
    // The bytes were hashed once, as they were read; reading the copy back
    // would only read the page cache that was just written.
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

EngineResult<std::pair<StoredFile, std::string>> IosBackup::stored_file(
    const ManifestFile& entry, const char* unsafe_code) const {
    // The stored name comes only from a checked fileID, so no entry can point
    // outside the backup folder.
    if (!is_lower_hex(entry.file_id, 40) ||
        sha1_hex(entry.domain + "-" + entry.relative_path) != entry.file_id || entry.flags != 1) {
        return fail(
            source_error(unsafe_code, "The backup lists a file under an unsafe reference."));
    }
    std::string stored = entry.file_id.substr(0, 2) + "/" + entry.file_id;
    FileKind kind = folder_->kind(stored);
    if (kind == FileKind::missing) return std::make_pair(StoredFile::missing, stored);
    if (kind != FileKind::regular) {
        return fail(source_error(unsafe_code, "A file in the backup is a link or not a file."));
    }
    return std::make_pair(StoredFile::present, stored);
}

EngineResult<std::unique_ptr<Snapshot>> IosBackup::snapshot_database(
    const std::string& domain, const std::string& relative_path, bool required,
    bool accept_unlisted, bool missing_file_ok) {
    auto entries = lookup(domain, relative_path);
    if (!entries) return fail(std::move(entries).error());
    if (entries->empty() && accept_unlisted) {
        // Some backups hold the file under its usual name without listing it.
        ManifestFile unlisted{sha1_hex(domain + "-" + relative_path), 1, domain, relative_path};
        auto stored = stored_file(unlisted, "ios_database_unsafe_reference");
        if (stored && stored->first == StoredFile::present) entries->push_back(unlisted);
    }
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
    auto snapshot = take_snapshot(stored->second, name);
    if (!snapshot) return fail(std::move(snapshot).error());
    snapshots_.push_back(snapshot->get());
    return snapshot;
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
