#include "consumer_commands/rendered_temp_pdfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/paths.h"
#include "consumer_commands/consumer_temp_pdf.h"
#include "consumer_workspace/host_record.h"

namespace pv::consumer_commands {

std::string held_pdf_marker(const std::string& name, dev_t dev, ino_t ino) {
    return nlohmann::json{{"name", name},
                          {"dev", static_cast<std::uint64_t>(dev)},
                          {"ino", static_cast<std::uint64_t>(ino)}}
        .dump();
}

std::optional<HeldPdfMarker> read_held_pdf_marker(std::string_view content) {
    if (valid_consumer_temp_pdf_name(content)) return HeldPdfMarker{std::string(content), {}};
    const auto json = nlohmann::json::parse(content, nullptr, false);
    if (!json.is_object() || !json.contains("name") || !json["name"].is_string() ||
        !json.contains("dev") || !json["dev"].is_number_unsigned() || !json.contains("ino") ||
        !json["ino"].is_number_unsigned())
        return std::nullopt;
    HeldPdfMarker out{json["name"].get<std::string>(),
                      std::pair{static_cast<dev_t>(json["dev"].get<std::uint64_t>()),
                                static_cast<ino_t>(json["ino"].get<std::uint64_t>())}};
    if (!valid_consumer_temp_pdf_name(out.name)) return std::nullopt;
    return out;
}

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
        if (!name || !record->add(entry.marker, held_pdf_marker(*name, st.st_dev, st.st_ino)))
            return Held::No;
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
