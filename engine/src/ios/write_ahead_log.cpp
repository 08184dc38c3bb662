#include "ios/write_ahead_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/unique_fd.h"

namespace pv::engine::ios {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLogHeaderBytes = 32;
constexpr std::size_t kFrameHeaderBytes = 24;
// The database header's change counter, bumped by every commit that writes
// page 1 (in a log frame too): a log's page 1 carries on from the file's.
constexpr std::size_t kChangeCounterAt = 24;
// The header's database size in pages, valid when the counter stored at 92
// is the change counter.
constexpr std::size_t kSizeAt = 28;
constexpr std::size_t kSizeValidForAt = 92;

std::uint32_t big_endian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// SQLite's running checksum over pairs of 32-bit words, in the byte order
// the log's magic names.
struct Checksum {
    bool big = true;
    std::uint32_t s0 = 0, s1 = 0;
    void add(const unsigned char* p, std::size_t bytes) {
        for (std::size_t at = 0; at + 8 <= bytes; at += 8) {
            std::uint32_t a = big_endian(p + at), b = big_endian(p + at + 4);
            if (!big) {
                a = __builtin_bswap32(a);
                b = __builtin_bswap32(b);
            }
            s0 += a + s1;
            s1 += b + s0;
        }
    }
    bool matches(const unsigned char* p) const {
        return s0 == big_endian(p) && s1 == big_endian(p + 4);
    }
};

bool read_at(int fd, unsigned char* into, std::size_t bytes, std::uint64_t at) {
    std::size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::pread(fd, into + done, bytes - done, static_cast<off_t>(at + done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

WriteAheadLog read_write_ahead_log(const fs::path& path) {
    WriteAheadLog log;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return log;
    std::array<unsigned char, kLogHeaderBytes> h{};
    ssize_t n = ::pread(fd.get(), h.data(), h.size(), 0);
    if (n == 0) {
        log.state = WriteAheadLog::State::empty;
        return log;
    }
    if (n != static_cast<ssize_t>(h.size())) return log;
    // The header SQLite requires before it reads any frame: magic, format
    // version, a page size it can hold and the header checksum.
    std::uint32_t magic = big_endian(h.data());
    std::uint32_t page_size = big_endian(h.data() + 8);
    if ((magic & 0xFFFFFFFEu) != 0x377f0682u || big_endian(h.data() + 4) != 3007000u ||
        page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) {
        return log;
    }
    Checksum sum;
    sum.big = (magic & 1) != 0;
    sum.add(h.data(), 24);
    if (!sum.matches(h.data() + 24)) return log;
    log.state = WriteAheadLog::State::readable;
    log.page_size = page_size;

    // Frames as recovery takes them: each must carry the header's salts and
    // continue the checksum; the first that does not ends the log. Frames
    // left from before the log was last restarted carry older salts.
    std::vector<unsigned char> frame(kFrameHeaderBytes + page_size);
    std::optional<std::uint32_t> first_change, last_change;
    std::uint64_t frames = 0;
    for (std::uint64_t at = kLogHeaderBytes;; at += frame.size()) {
        if (!read_at(fd.get(), frame.data(), frame.size(), at)) {
            // A frame cut short by the end of the file: torn when what there
            // is of it is this log's.
            unsigned char salts[8];
            if (read_at(fd.get(), salts, 8, at + 8) &&
                std::equal(salts, salts + 8, h.data() + 16)) {
                log.unfinished = true;
            }
            break;
        }
        const unsigned char* f = frame.data();
        if (!std::equal(f + 8, f + 16, h.data() + 16)) break;
        std::uint32_t page = big_endian(f);
        Checksum next = sum;
        next.add(f, 8);
        next.add(f + kFrameHeaderBytes, page_size);
        if (page == 0 || !next.matches(f + 16)) {
            log.unfinished = true;
            break;
        }
        sum = next;
        ++frames;
        if (page == 1) {
            std::uint32_t change = big_endian(f + kFrameHeaderBytes + kChangeCounterAt);
            if (!first_change) first_change = change;
            last_change = change;
        }
        if (std::uint32_t size = big_endian(f + 4); size != 0) {  // a transaction's commit
            if (!first_change) {
                log.least_size_before_page_one =
                    std::min(size, log.least_size_before_page_one.value_or(size));
                log.most_size_before_page_one =
                    std::max(size, log.most_size_before_page_one.value_or(size));
            }
            log.committed_frames = frames;
            log.first_change = first_change;
            log.last_change = last_change;
        }
    }
    if (frames > log.committed_frames) log.unfinished = true;
    return log;
}

std::optional<std::string> foreign_log_reason(const fs::path& database, const WriteAheadLog& log) {
    UniqueFd fd(::open(database.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::array<unsigned char, 100> header{};
    static constexpr char kMagic[] = "SQLite format 3";
    // A file that is no database is for SQLite to refuse.
    if (!fd || !read_at(fd.get(), header.data(), header.size(), 0) ||
        !std::equal(kMagic, kMagic + sizeof kMagic, header.begin())) {
        return std::nullopt;
    }
    // Bytes 18 and 19 are 2 while a database keeps a log; SQLite writes 1
    // only once it has folded the log in and removed it.
    if (header[18] == 1 && header[19] == 1)
        return "the database file is kept without a write-ahead log";
    std::uint32_t page_size = (std::uint32_t{header[16]} << 8) | header[17];
    if (page_size == 1) page_size = 65536;
    if (log.page_size != page_size) return "its pages are of another size than the database's";
    // A log starts from the file as the last full checkpoint left it (its
    // page 1 then carries the file's counter, or one more), and a checkpoint
    // since may have copied one of its page 1 frames back.
    std::uint32_t file_change = big_endian(header.data() + kChangeCounterAt);
    if (log.first_change &&
        (std::uint64_t{file_change} + 1 < *log.first_change || file_change > *log.last_change)) {
        return "its changes do not follow on from the database file";
    }
    // While the file's page 1 is the one the log started from, the commits
    // before the log's own page 1 leave the size it holds.
    bool file_is_base = !log.first_change || std::uint64_t{file_change} + 1 == *log.first_change;
    if (file_is_base && log.least_size_before_page_one &&
        big_endian(header.data() + kSizeValidForAt) == file_change) {
        std::uint32_t file_size = big_endian(header.data() + kSizeAt);
        if (*log.least_size_before_page_one != file_size ||
            *log.most_size_before_page_one != file_size) {
            return "its changes were made to a database of another size";
        }
    }
    return std::nullopt;
}

}  // namespace pv::engine::ios
