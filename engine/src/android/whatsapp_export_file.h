// One WhatsApp export file as the user picked it: a .txt chat, or a .zip
// holding the chat text and its media.
//
// A ZIP is checked before anything is read from it: an entry with an
// absolute name, a drive letter, a backslash or a ".." component fails the
// whole export ("unsafe_attachment_path"), since a real export never holds
// one; "__MACOSX/" entries and "._" resource forks are ignored. The chat text
// is the only .txt entry, or among several the one named "_chat.txt" or
// starting "WhatsApp"; media are the other entries in the chat text's folder.
// Sizes are capped against archive bombs: the chat text at 512 MiB, one
// medium at 4 GiB and all media of one export at 32 GiB, both as declared and
// as actually inflated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/engine_error.h"

namespace pv::engine::android {

class WhatsAppExportFile {
  public:
    static EngineResult<WhatsAppExportFile> open(const std::filesystem::path& path);

    WhatsAppExportFile(WhatsAppExportFile&&) noexcept;
    WhatsAppExportFile& operator=(WhatsAppExportFile&&) noexcept;
    ~WhatsAppExportFile();

    bool is_archive() const { return archive_ != nullptr; }
    const std::string& chat_text() const { return chat_text_; }

    // True when the archive holds a medium of this file name.
    bool has_medium(const std::string& name) const;
    std::uint64_t medium_size(const std::string& name) const;

    // Inflates the medium into target, a file that must not exist yet.
    // Returns its size.
    EngineResult<std::uint64_t> extract_medium(const std::string& name,
                                               const std::filesystem::path& target);

  private:
    struct Archive;
    WhatsAppExportFile() = default;

    std::unique_ptr<Archive> archive_;
    std::string chat_text_;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> media_;  // index, size
    std::uint64_t extracted_total_ = 0;
};

inline constexpr std::uint64_t kMaxChatTextBytes = 512ull << 20;
inline constexpr std::uint64_t kMaxMediumBytes = 4ull << 30;
inline constexpr std::uint64_t kMaxMediaTotalBytes = 32ull << 30;

}  // namespace pv::engine::android
