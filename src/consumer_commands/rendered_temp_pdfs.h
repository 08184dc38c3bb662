// The temporary PDFs this process's engine rendered and handed to the
// interface, while they are still there. discard_consumer_pdf deletes only
// these (a file of the right name that this process never rendered is not
// its own to delete), and the window-close and exit passes take away the
// ones the interface never discarded: each is the whole conversation. Each
// held PDF is also named in the process's host record, so that a start after
// a crash can take it away.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pv::consumer_commands {

// What a held PDF's marker in the host record says: its name in the
// temporary directory and which file it was, so that a start after a crash
// takes that very file and no other of the name. Markers of builds before
// this one hold the bare name and no file.
struct HeldPdfMarker {
    std::string name;
    std::optional<std::pair<dev_t, ino_t>> file;
};
std::string held_pdf_marker(const std::string& name, dev_t dev, ino_t ino);
std::optional<HeldPdfMarker> read_held_pdf_marker(std::string_view content);

class RenderedTempPdfs {
  public:
    static RenderedTempPdfs& instance();

    enum class Held { Yes, No, Refused };
    // The engine has just rendered `canonical_path` (a path that passed the
    // temporary PDF rule). No when it could not be recorded; Refused after
    // the exit pass, which has already taken the held ones away: the caller
    // removes the file either way.
    Held hold(const std::string& canonical_path);

    enum class Discard { Done, NotFound, NotOurs, Failed };
    // Deletes a held PDF (still the file that was rendered) and forgets it.
    Discard discard(const std::string& canonical_path);
    // The file was deleted by another way (a finalize): forget it.
    void forget(const std::string& canonical_path);

    // Deletes every held PDF; the number that could not be deleted. After
    // `closing`, nothing more is held.
    std::size_t discard_all(bool closing);

  private:
    struct Entry {
        dev_t dev;
        ino_t ino;
        std::string marker;  // in the host record; empty without one
    };
    // Under the lock: removes the entry's file if it is still that file.
    Discard remove_locked(const std::string& path, const Entry& entry);
    std::mutex mutex_;
    std::map<std::string, Entry> held_;
    bool closed_ = false;
};

}  // namespace pv::consumer_commands
