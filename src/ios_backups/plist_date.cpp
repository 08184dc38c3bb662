#include "ios_backups/plist_date.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/bounded_property_list.h"
#include "common/plist_limits.h"
#include "common/unicode_text.h"

namespace pv::ios_backups {
namespace {

// Info.plist can carry a few megabytes of app data; anything far beyond that
// is not a backup's metadata.
constexpr off_t kMaxPlistBytes = property_lists::kMaxPlistBytes;
// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr std::int64_t kPlistEpochOffset = 978307200;

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

std::optional<std::string> read_regular_file_capped(const std::string& path) {
    if (has_nul(path)) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The entry may have been swapped since the stat; the open descriptor is
    // what counts.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPlistBytes) {
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > static_cast<std::size_t>(kMaxPlistBytes)) return std::nullopt;
    }
    return data;
}

std::optional<std::string> utc_iso_text(std::int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (::gmtime_r(&t, &tm) == nullptr) return std::nullopt;
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::optional<std::string> plist_raw_value(const std::string& path, const std::string& key) {
    const auto data = read_regular_file_capped(path);
    if (!data || has_nul(key)) return std::nullopt;
    // Backups come from anywhere: a crafted Info.plist must not take the
    // whole discovery down with it.
    const property_lists::Tree owner = property_lists::parse_bounded(*data);
    if (!owner) return std::nullopt;
    const plist_t root = static_cast<plist_t>(owner.get());
    if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    const plist_t item = plist_dict_get_item(root, key.c_str());
    if (item == nullptr) return std::nullopt;

    switch (plist_get_node_type(item)) {
        case PLIST_DATE: {
            std::int32_t sec = 0;
            std::int32_t usec = 0;
            plist_get_date_val(item, &sec, &usec);
            // libplist reads a malformed XML <date> as 1970-01-01T00:00:00Z
            // instead of refusing the file as plutil does.
            if (!plist_is_binary(data->data(), static_cast<uint32_t>(data->size())) &&
                sec == -kPlistEpochOffset && usec == 0) {
                return std::nullopt;
            }
            return utc_iso_text(std::int64_t{sec} + kPlistEpochOffset);
        }
        case PLIST_STRING: {
            char* value = nullptr;
            plist_get_string_val(item, &value);
            if (value == nullptr) return std::nullopt;
            std::string text(value);
            std::free(value);
            return text;
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(item, &value);
            return std::to_string(value);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(item, &value);
            return std::string(value ? "true" : "false");
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::uint64_t> utc_date_seconds(std::string_view text) {
    if (has_nul(text)) return std::nullopt;
    const std::string input(text);
    std::tm tm{};
    // Like date -j -f, characters left over after the format are ignored.
    if (::strptime(input.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return std::nullopt;
    tm.tm_isdst = 0;
    errno = 0;
    const std::time_t seconds = ::timegm(&tm);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    // "date" prints a time before the epoch with a minus sign, which is not an
    // unsigned number.
    if (seconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

std::optional<std::uint64_t> plist_date_text_epoch_ms(std::string_view raw_value) {
    const std::string value = unicode_text::repaired_utf8(raw_value);
    const std::string_view v = unicode_text::trim_whitespace(value);
    if (v.empty()) return std::nullopt;
    std::string date_text;
    if (v.ends_with(" +0000")) {
        date_text = std::string(unicode_text::trim_whitespace(v.substr(0, v.size() - 6)));
    } else if (v.ends_with("Z")) {
        std::string rest(v.substr(0, v.size() - 1));
        for (char& c : rest) {
            if (c == 'T') c = ' ';
        }
        date_text = std::string(unicode_text::trim_whitespace(rest));
    } else {
        return std::nullopt;
    }
    const auto seconds = utc_date_seconds(date_text);
    if (!seconds || *seconds > UINT64_MAX / 1000) return std::nullopt;
    return *seconds * 1000;
}

std::optional<std::uint64_t> plist_date_epoch_ms(const std::string& path, const std::string& key) {
    if (has_nul(path)) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const auto raw = plist_raw_value(path, key);
    if (!raw) return std::nullopt;
    return plist_date_text_epoch_ms(*raw);
}

}  // namespace pv::ios_backups
