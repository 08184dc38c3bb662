// The wording of dates, sizes and counts in the PDF. Every time printed is
// UTC and says so; a reader in another time zone must not have to guess.
#pragma once

#include <cstdint>
#include <string>

namespace pv::render {

std::string utc_date_time(std::int64_t ms);       // "5 March 2024, 14:02:37 UTC"
std::string utc_day_heading(std::int64_t ms);     // "Tuesday, 5 March 2024"
std::string utc_date(std::int64_t ms);            // "5 March 2024"
std::string utc_time(std::int64_t ms);            // "14:02:37 UTC"
std::int64_t utc_day_number(std::int64_t ms);     // days since 1970, for day changes
std::string file_size_text(std::uint64_t bytes);  // "812 bytes", "35 KB", "2.1 MB"
std::string count_text(std::uint64_t n);          // "12,345"
std::string plural(std::uint64_t n, const char* one, const char* many);  // "1 message"

}  // namespace pv::render
