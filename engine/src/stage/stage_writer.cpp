#include "stage/stage_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include "core/file_workers.h"
#include "core/files.h"
#include "core/sha256.h"
#include "stage/attachment_name.h"

namespace pv::engine {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

EngineError staging(ErrorCode code, const std::string& message) {
    return output_error(code, message);
}

// Moves a prepared file into the output folder. The working folder lies in the
// same temporary directory as a private stage, so this is a rename; for a
// bundle elsewhere it falls back to a verified copy.
EngineStatus move_in(const fs::path& from, const fs::path& to, const std::string& sha256) {
    if (::rename(from.c_str(), to.c_str()) == 0) return Ok{};
    if (errno != EXDEV)
        return fail(staging("staging_write_failed", "A staged file cannot be moved."));
    auto copied = copy_file_hashed(from, to, "staging_write_failed");
    if (!copied) return fail(staging("staging_write_failed", "A staged file cannot be copied."));
    if (!sha256.empty() && copied->sha256 != sha256) {
        ::unlink(to.c_str());
        return fail(staging("attachment_copy_mismatch", "A staged file changed while copied."));
    }
    ::unlink(from.c_str());
    return Ok{};
}

struct OpenedFolder {
    std::optional<SourceFolder> folder;
    FileKind error = FileKind::missing;
};

struct TakenFile {
    std::string sha256;
    std::uint64_t size = 0;
    std::string extension;
};

// A source's attachment copied ahead into the work folder.
struct AheadCopy {
    const model::Attachment* attachment;
    const SourceFolder* folder;
    fs::path temp;
    std::optional<EngineResult<FileDigest>> digest;
};

class StageFiles {
  public:
    explicit StageFiles(fs::path dir) : dir_(std::move(dir)) {}
    void added(const fs::path& path) { added_.push_back(path); }
    void rollback() {
        for (auto it = added_.rbegin(); it != added_.rend(); ++it) remove_tree(*it);
        added_.clear();
    }

  private:
    fs::path dir_;
    std::vector<fs::path> added_;
};

EngineStatus stage_attachments(model::ExtractDocument& document, const fs::path& dir, WorkDir& work,
                               StageFiles& files, std::vector<std::string>& names,
                               DiagnosticsTrace& trace) {
    bool any = false;
    for (auto& channel : document.channels) {
        for (auto& c : channel.conversations) {
            for (auto& m : c.messages) {
                if (!m.attachments.empty()) any = true;
            }
        }
    }
    if (!any) return Ok{};
    fs::path attachments = dir / "attachments";
    if (::mkdir(attachments.c_str(), 0700) != 0) {
        return fail(staging("attachment_write_failed", "The attachments folder cannot be made."));
    }
    files.added(attachments);
    std::set<std::string> staged;
    // One descriptor per backup folder, not one per attachment.
    std::map<fs::path, OpenedFolder> folders;
    // The backup folder an attachment comes from, opened the first time it is
    // named; null when it could not be (its error kept for the file's record).
    auto folder_of = [&folders](const fs::path& source) -> const SourceFolder* {
        auto [at, fresh] = folders.try_emplace(source);
        if (fresh) {
            auto opened = SourceFolder::open(source);
            if (opened) {
                at->second.folder.emplace(std::move(opened).value());
            } else {
                at->second.error = opened.error();
            }
        }
        return at->second.folder ? &*at->second.folder : nullptr;
    };
    // Files the readers wrote into the work folder are the engine's own: they
    // are hashed where they lie and moved in, never copied. A name is moved
    // once; a second record naming it takes what the first one found.
    std::map<fs::path, TakenFile> taken;
    // The copies from the sources are made first, a few at a time, each into
    // a fresh file of the work folder: every one waits on the file system.
    // The loop below then takes their digests in the records' order, and
    // names, checks and moves in the files one after another as before.
    std::vector<AheadCopy> ahead;
    for (auto& channel : document.channels) {
        for (auto& c : channel.conversations) {
            for (auto& m : c.messages) {
                for (auto& a : m.attachments) {
                    if (a.missing || !a.source_path) continue;
                    const bool own = !a.source_folder && a.source_path->is_absolute() &&
                                     a.source_path->parent_path() == work.path();
                    if (own) continue;
                    const SourceFolder* folder = nullptr;
                    if (a.source_folder) {
                        folder = folder_of(*a.source_folder);
                        if (!folder) continue;
                    }
                    ahead.push_back({&a, folder, {}, std::nullopt});
                }
            }
        }
    }
    // Each worker's file is made in a folder of its own (by the copy's place,
    // as the workers take them in turn): files made side by side in one
    // folder wait on its lock.
    std::vector<fs::path> ahead_folders;
    for (std::size_t i = 0; i < std::min<std::size_t>(ahead.size(), kFileWorkers); ++i) {
        ahead_folders.push_back(work.fresh_path("attachments"));
        if (::mkdir(ahead_folders.back().c_str(), 0700) != 0) {
            return fail(staging("attachment_write_failed", "A working folder cannot be made."));
        }
    }
    for (std::size_t i = 0; i < ahead.size(); ++i) {
        ahead[i].temp = ahead_folders[i % ahead_folders.size()] / std::to_string(i);
    }
    for_each_on_file_workers(ahead.size(), [&](std::size_t i) {
        AheadCopy& copy = ahead[i];
        const fs::path& source = *copy.attachment->source_path;
        copy.digest.emplace(copy.folder
                                ? copy.folder->copy_file_hashed(source.native(), copy.temp,
                                                                "attachment_copy_failed")
                                : copy_file_hashed(source, copy.temp, "attachment_copy_failed"));
        return true;
    });
    std::size_t next_ahead = 0;
    bool sources_ok = true;
    for (auto& channel : document.channels) {
        for (auto& c : channel.conversations) {
            for (auto& m : c.messages) {
                for (auto& a : m.attachments) {
                    if (a.missing || !a.source_path) {
                        a.missing = true;
                        continue;
                    }
                    const bool own = !a.source_folder && a.source_path->is_absolute() &&
                                     a.source_path->parent_path() == work.path();
                    if (own) {
                        if (auto done = taken.find(*a.source_path); done != taken.end()) {
                            a.sha256 = done->second.sha256;
                            a.stage_name = staged_attachment_name(
                                a.sha256, normalised_extension(a.original_name, a.mime_type));
                            if (!a.size_bytes) a.size_bytes = done->second.size;
                            if (!staged.count(a.stage_name)) {
                                // Same bytes under another extension: a copy of the
                                // file already in the stage.
                                auto copied = copy_file_hashed(
                                    attachments /
                                        staged_attachment_name(a.sha256, done->second.extension),
                                    attachments / a.stage_name, "attachment_copy_failed");
                                if (!copied) return fail(std::move(copied).error());
                                staged.insert(a.stage_name);
                                names.push_back("attachments/" + a.stage_name);
                            }
                            continue;
                        }
                    }
                    const SourceFolder* folder =
                        a.source_folder ? folder_of(*a.source_folder) : nullptr;
                    // A file is copied, or hashed where it lies, straight away; only
                    // when that fails is it asked why, which tells a file that is not
                    // there (an attachment never downloaded) from one that may not be
                    // read (a link, a folder, a device).
                    std::optional<FileKind> kind;
                    if (a.source_folder && !folder) kind = folders[*a.source_folder].error;
                    fs::path temp;
                    std::optional<EngineResult<FileDigest>> digest;
                    if (!kind && own) {
                        temp = *a.source_path;
                        digest.emplace(hash_file(temp, "attachment_copy_failed"));
                    } else if (!kind) {
                        AheadCopy& copy = ahead[next_ahead++];
                        temp = copy.temp;
                        digest = std::move(copy.digest);
                    }
                    if (!kind) {
                        if (!*digest) {
                            kind = folder ? folder->kind(a.source_path->native())
                                          : entry_kind(*a.source_path);
                        }
                    }
                    if (kind == FileKind::missing) {
                        a.missing = true;
                        continue;
                    }
                    if (kind && kind != FileKind::regular) {
                        sources_ok = false;
                        trace.check("attachment_sources_resolved", false);
                        return fail(source_error("unsafe_attachment_source",
                                                 "An attachment in the source is not a plain "
                                                 "file."));
                    }
                    if (!*digest) return fail(std::move(*digest).error());
                    const FileDigest& copied = **digest;
                    std::string extension = normalised_extension(a.original_name, a.mime_type);
                    std::string name = staged_attachment_name(copied.sha256, extension);
                    a.sha256 = copied.sha256;
                    a.stage_name = name;
                    if (!a.size_bytes) a.size_bytes = copied.size;
                    if (own) taken[*a.source_path] = {copied.sha256, copied.size, extension};
                    if (staged.count(name)) {
                        remove_tree(temp);
                        continue;
                    }
                    fs::path target = attachments / name;
                    auto moved = move_in(temp, target, copied.sha256);
                    if (!moved) return fail(std::move(moved).error());
                    staged.insert(name);
                    names.push_back("attachments/" + name);
                }
            }
        }
    }
    if (sources_ok) trace.check("attachment_sources_resolved", true);
    return Ok{};
}

std::string dump(const ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool plain_file_of_size(const fs::path& path, std::uint64_t size) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) == size;
}

EngineResult<FileDigest> write_extract_json(const model::ExtractDocument& document,
                                            const fs::path& temp) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        return fail(staging("staging_write_failed", "extract.json cannot be created."));
    }
    Sha256 hash;
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::uint64_t size = 1;  // the final line break
    bool ok = model::write_json(document, now, [&](std::string_view piece) {
        hash.update(piece.data(), piece.size());
        size += piece.size();
        return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    });
    ok = ok && std::fwrite("\n", 1, 1, file) == 1;
    hash.update("\n", 1);
    if (std::fclose(file) != 0) ok = false;
    if (!ok) return fail(staging("staging_write_failed", "extract.json cannot be written."));
    return FileDigest{hash.finish_hex(), size};
}

ordered_json stage_record(const model::ExtractDocument& document,
                          const model::ExtractCounts& counts, const std::string& extract_sha) {
    ordered_json out;
    out["schema"] = kConsumerStageSchema;
    out["status"] = "complete";
    out["channel_count"] = counts.channel_count;
    out["conversation_count"] = counts.conversation_count;
    out["message_count"] = counts.message_count;
    out["attachment_count"] = counts.attachment_count;
    out["missing_attachment_count"] = counts.missing_attachment_count;
    out["extract_json_sha256"] = extract_sha;
    ordered_json attachments = ordered_json::array();
    for (const auto& channel : document.channels) {
        for (const auto& c : channel.conversations) {
            for (const auto& m : c.messages) {
                for (const auto& a : m.attachments) {
                    ordered_json entry;
                    entry["conversation_id"] = c.id;
                    entry["message_id"] = m.id;
                    entry["stage_name"] =
                        a.stage_name.empty() ? ordered_json(nullptr) : ordered_json(a.stage_name);
                    entry["original_name"] = a.original_name;
                    entry["mime_type"] = a.mime_type;
                    entry["size_bytes"] =
                        a.size_bytes ? ordered_json(*a.size_bytes) : ordered_json(nullptr);
                    entry["sha256"] =
                        a.sha256.empty() ? ordered_json(nullptr) : ordered_json(a.sha256);
                    entry["missing"] = a.missing;
                    attachments.push_back(std::move(entry));
                }
            }
        }
    }
    out["attachments"] = std::move(attachments);
    return out;
}

bool directory_is_empty(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    return !ec && it == fs::directory_iterator();
}

}  // namespace

EngineStatus check_consumer_stage(const std::string& dir) {
    fs::path path(dir);
    while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
    std::string name = path.filename().string();
    std::string prefix = kStagePrefix;
    if (name.size() != prefix.size() + 32 || name.compare(0, prefix.size(), prefix) != 0 ||
        !is_lower_hex(std::string_view(name).substr(prefix.size()), 32)) {
        return fail(request_error("invalid_consumer_workspace_parent",
                                  "The private stage is not named as one."));
    }
    if (entry_kind(path) != FileKind::directory) {
        return fail(request_error("unsafe_workspace_parent",
                                  "The private stage is not a plain directory."));
    }
    auto temp = canonical_temp_dir();
    if (!temp) return fail(std::move(temp).error());
    std::error_code ec;
    fs::path canonical_parent = fs::canonical(path.parent_path(), ec);
    if (ec || canonical_parent != *temp) {
        return fail(request_error("unsafe_workspace_parent",
                                  "The private stage is not in the temporary directory."));
    }
    if (!directory_is_empty(path)) {
        return fail(request_error("consumer_staging_failed", "The private stage is not empty."));
    }
    return Ok{};
}

EngineResult<StageSummary> write_stage(const std::string& dir_text, OutputKind kind,
                                       model::ExtractDocument& document, WorkDir& work,
                                       DiagnosticsTrace& trace) {
    fs::path dir(dir_text);
    if (kind == OutputKind::bundle && entry_kind(dir) == FileKind::missing) {
        if (::mkdir(dir.c_str(), 0700) != 0) {
            return fail(staging("staging_write_failed", "The bundle folder cannot be made."));
        }
    }
    if (entry_kind(dir) != FileKind::directory) {
        return fail(request_error("unsafe_workspace_parent",
                                  "The output folder is not a plain directory."));
    }
    StageFiles files(dir);
    StageSummary summary;
    summary.dir = dir;
    StageTimer mapping(trace, "attachment_source_mapping");
    auto staged = stage_attachments(document, dir, work, files, summary.files, trace);
    if (!staged) {
        files.rollback();
        return fail(std::move(staged).error());
    }
    mapping.complete();
    summary.counts = model::count(document);

    fs::path extract_temp = work.fresh_path("extract.json");
    auto extract_sha = write_extract_json(document, extract_temp);
    if (!extract_sha) {
        files.rollback();
        return fail(std::move(extract_sha).error());
    }
    summary.extract_json = dir / "extract.json";
    if (auto moved = move_in(extract_temp, summary.extract_json, extract_sha->sha256); !moved) {
        files.rollback();
        return fail(std::move(moved).error());
    }
    files.added(summary.extract_json);
    summary.files.insert(summary.files.begin(), "extract.json");

    fs::path stage_temp = work.fresh_path("consumer_stage.json");
    std::string record = dump(stage_record(document, summary.counts, extract_sha->sha256)) + "\n";
    if (auto written = write_new_file(stage_temp, record, "staging_write_failed"); !written) {
        files.rollback();
        return fail(std::move(written).error());
    }
    summary.stage_json = dir / "consumer_stage.json";
    if (auto moved = move_in(stage_temp, summary.stage_json, ""); !moved) {
        files.rollback();
        return fail(std::move(moved).error());
    }
    files.added(summary.stage_json);
    summary.files.insert(summary.files.begin() + 1, "consumer_stage.json");

    // Both records are plain files of the length written. Their bytes were
    // hashed as they were written; reading them back would only read the page
    // cache, and the host checks the extract against its hash when it uses it.
    if (!plain_file_of_size(summary.stage_json, record.size()) ||
        !plain_file_of_size(summary.extract_json, extract_sha->size)) {
        trace.check("stage_verified", false);
        files.rollback();
        return fail(staging("staged_extract_mismatch", "The staged records do not read back."));
    }
    trace.check("stage_verified", true);
    return summary;
}

}  // namespace pv::engine
