#include "consumer_commands/rendered_temp_pdfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths.h"
#include "consumer_workspace/host_record.h"

namespace pv::consumer_commands {

RenderedTempPdfs& RenderedTempPdfs::instance() {
    static RenderedTempPdfs pdfs;
    return pdfs;
}

RenderedTempPdfs::Held RenderedTempPdfs::hold(const std::string& canonical_path) {
    struct stat st {};
    if (::lstat(canonical_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Held::No;
    std::lock_guard lock(mutex_);
    if (closed_) return Held::Refused;
    Entry entry{st.st_dev, st.st_ino, {}};
    if (auto* record = host_record::current()) {
        const auto name = paths::final_name(canonical_path);
        entry.marker = "pdf-" + host_record::random_hex32();
        if (!name || !record->add(entry.marker, *name)) return Held::No;
    }
    if (auto old = held_.find(canonical_path); old != held_.end() && !old->second.marker.empty()) {
        if (auto* record = host_record::current()) record->remove(old->second.marker);
    }
    held_[canonical_path] = std::move(entry);
    return Held::Yes;
}

RenderedTempPdfs::Discard RenderedTempPdfs::remove_locked(const std::string& path,
                                                          const Entry& entry) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? Discard::NotFound : Discard::Failed;
    }
    // Someone put another file under the name: not the one rendered.
    if (!S_ISREG(st.st_mode) || st.st_dev != entry.dev || st.st_ino != entry.ino) {
        return Discard::NotOurs;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Discard::Failed;
    return Discard::Done;
}

RenderedTempPdfs::Discard RenderedTempPdfs::discard(const std::string& canonical_path) {
    std::lock_guard lock(mutex_);
    auto found = held_.find(canonical_path);
    if (found == held_.end()) {
        struct stat st {};
        if (::lstat(canonical_path.c_str(), &st) != 0 && errno == ENOENT) return Discard::NotFound;
        return Discard::NotOurs;
    }
    const Discard result = remove_locked(canonical_path, found->second);
    if (result == Discard::Done || result == Discard::NotFound) {
        if (auto* record = host_record::current(); record && !found->second.marker.empty())
            record->remove(found->second.marker);
        held_.erase(found);
    }
    return result;
}

void RenderedTempPdfs::forget(const std::string& canonical_path) {
    std::lock_guard lock(mutex_);
    auto found = held_.find(canonical_path);
    if (found == held_.end()) return;
    if (auto* record = host_record::current(); record && !found->second.marker.empty())
        record->remove(found->second.marker);
    held_.erase(found);
}

std::size_t RenderedTempPdfs::discard_all(bool closing) {
    std::lock_guard lock(mutex_);
    if (closing) closed_ = true;
    std::size_t failed = 0;
    for (auto it = held_.begin(); it != held_.end();) {
        const Discard result = remove_locked(it->first, it->second);
        if (result == Discard::Failed) {
            ++failed;
            ++it;
            continue;
        }
        if (auto* record = host_record::current(); record && !it->second.marker.empty())
            record->remove(it->second.marker);
        it = held_.erase(it);
    }
    return failed;
}

}  // namespace pv::consumer_commands
