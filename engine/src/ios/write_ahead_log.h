// A database's write-ahead log ("-wal") read as SQLite's own recovery reads
// it, before it is folded into a private copy: which frames SQLite would
// apply, whether the log ends in a change that was never completed, and
// whether it can be this database's log at all. SQLite itself applies any
// log it finds beside a database; a log from another database would then
// replace pages of this one without a word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pv::engine::ios {

struct WriteAheadLog {
    enum class State {
        empty,       // nothing in it, as after a checkpoint
        unreadable,  // no header SQLite accepts: SQLite passes over it
        readable,
    };
    State state = State::unreadable;
    std::uint32_t page_size = 0;
    // Frames up to the last complete commit: what SQLite applies.
    std::uint64_t committed_frames = 0;
    // Frames of this log after its last commit, or one whose checksum breaks
    // the chain: a change that was being written when the copy was made,
    // which SQLite leaves out.
    bool unfinished = false;
    // The change counter of the database header in the committed frames of
    // page 1, the first and the last.
    std::optional<std::uint32_t> first_change, last_change;
    // The database sizes, in pages, that the commits before the first frame
    // of page 1 leave: the size page 1 held before the log, as a change of
    // size rewrites page 1.
    std::optional<std::uint32_t> least_size_before_page_one, most_size_before_page_one;
};

WriteAheadLog read_write_ahead_log(const std::filesystem::path& log);

// Why the log cannot belong to the database file (its pages are of another
// size, or its changes do not follow on from the file's header), or nothing
// when it may.
std::optional<std::string> foreign_log_reason(const std::filesystem::path& database,
                                              const WriteAheadLog& log);

}  // namespace pv::engine::ios
