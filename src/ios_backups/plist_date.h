// The date of an iPhone backup as its property lists record it. The product
// on macOS asks "plutil" for the raw value and "date" for its seconds; here
// the property list is read in process and the same date text is parsed in
// process, giving the results those two tools give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pv::ios_backups {

// What `plutil -extract <key> raw -o - <path>` prints for a top-level key: a
// date as "YYYY-MM-DDTHH:MM:SSZ" (UTC), a string as itself, an integer in
// decimal, a boolean as true/false. Nothing when the file cannot be read as a
// property list or the key holds nothing printable. The file is read only
// when it is a regular file, opened non-blocking and up to a size cap, so a
// FIFO or a device cannot hold discovery up.
std::optional<std::string> plist_raw_value(const std::string& path, const std::string& key);

// What `date -j -u -f "%Y-%m-%d %H:%M:%S" <text> +%s` prints, read as an
// unsigned number: seconds since the epoch of that UTC time, or nothing.
std::optional<std::uint64_t> utc_date_seconds(std::string_view text);

// The date rule applied to a raw value: only a value ending in " +0000" or
// in "Z" is turned into milliseconds.
std::optional<std::uint64_t> plist_date_text_epoch_ms(std::string_view raw_value);

// The date of key in the property list at path, in milliseconds since the
// epoch; nothing on every failure, which is never reported.
std::optional<std::uint64_t> plist_date_epoch_ms(const std::string& path, const std::string& key);

}  // namespace pv::ios_backups
