// Names the way hostile sources write them, and the check that what the
// engine made of them is fit to show (model/display_name.h).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pv::engine::testing {

// U+0301, the combining acute accent the names below pile up.
inline const std::string kAcute = "\xCC\x81";

std::string repeated(const std::string& piece, std::size_t times);

// No control character, at most a few marks on a character, and a bound on
// the bytes; what names the case in a failure.
void expect_fit_to_show(const std::string& name, const std::string& what);

// A name as sources write it, and what is shown of it; an empty shown: only
// bounded, long_prefix its first bytes; nothing_left: no name at all.
struct HostileName {
    std::string label;
    std::string raw;
    std::string shown;
    std::string long_prefix;
    bool nothing_left = false;
};

// A line break, an escape sequence and a bell, 60 KB of letters, a letter
// under 20,000 combining marks, and only controls.
const std::vector<HostileName>& hostile_names();

// What an extract holds where the name went: null (or nothing) when nothing
// was left of it, else the name as it is shown.
void expect_shown(const nlohmann::json& value, const HostileName& name, const std::string& what);

}  // namespace pv::engine::testing
