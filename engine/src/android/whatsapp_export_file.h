// One WhatsApp export file as the user picked it: a .txt chat, or a .zip
// holding the chat text and its media.
//
// A ZIP is checked before anything is read from it: an entry with an
// absolute name, a drive letter, a backslash or a ".." component fails the
// whole export ("unsafe_attachment_path"), since a real export never holds
// one; "__MACOSX/" entries and "._" resource forks are ignored. The chat text
// is the only .txt entry, or among several the one named "_chat.txt" or
// starting "WhatsApp"; media are the other entries in the chat text's folder,
// found by their names in Unicode normal form C (macOS zips names in form D
// while the chat text writes them in form C). Two entries under one name are
// both kept: the message names them both, never one picked silently.
// Sizes are capped against archive bombs: the chat text at 512 MiB, one
// medium at 4 GiB and all media of one export at 32 GiB, both as declared and
// as actually inflated.
//
// Failures carry codes the host knows: "whatsapp_android_export_missing" (no
// such file, not a regular one, one that cannot be read, a damaged ZIP or a
// ZIP without exactly one chat text: the host's sentence for it sends the
// user back to the export file), "source_snapshot_too_large",
// "unsafe_attachment_path".
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // Hands the chat text over, leaving none behind.
    std::string take_chat_text() { return std::exchange(chat_text_, std::string()); }
    // When the chat text was last written (the file's or the ZIP entry's
    // time), if known.
    std::optional<std::time_t> modified() const { return modified_; }
    // The file name of the chat text inside a ZIP ("WhatsApp Chat with
    // Sam.txt", "_chat.txt"); empty for a .txt export.
    const std::string& chat_entry_name() const { return chat_entry_name_; }

    // True when the archive holds a medium of this file name.
    bool has_medium(const std::string& name) const;
    // How many entries the archive holds under this name (0, 1, or more for
    // a ZIP that repeats a name).
    std::size_t medium_count(const std::string& name) const;
    std::uint64_t medium_size(const std::string& name, std::size_t copy = 0) const;

    // Inflates one copy of the medium into target, a file that must not
    // exist yet. Returns its size.
    EngineResult<std::uint64_t> extract_medium(const std::string& name,
                                               const std::filesystem::path& target,
                                               std::size_t copy = 0);

  private:
    struct Archive;
    WhatsAppExportFile() = default;

    struct Medium {
        std::uint64_t index;
        std::uint64_t size;
    };
    const std::vector<Medium>* copies_of(const std::string& name) const;

    std::unique_ptr<Archive> archive_;
    std::string chat_text_;
    std::optional<std::time_t> modified_;
    std::string chat_entry_name_;
    std::map<std::string, std::vector<Medium>> media_;  // by name in normal form C
    std::uint64_t extracted_total_ = 0;
};

// WhatsApp exports at most some tens of thousands of messages, a few MB.
inline constexpr std::uint64_t kMaxChatTextBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxMediumBytes = 4ull << 30;
inline constexpr std::uint64_t kMaxMediaTotalBytes = 32ull << 30;

}  // namespace pv::engine::android
