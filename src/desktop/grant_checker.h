// Which facility commands ("dialog:open", "path:join") the page may call, and
// from which window. Grants are data (the configuration's permission sets);
// the program's own commands carry no grant and never come here.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pv::desktop {

struct Grant {
    std::string command;                // "<facility>:<command>"
    std::vector<std::string> windows;   // glob patterns over the window label
    std::vector<std::string> webviews;  // glob patterns over the webview label
};

// "*" matches any run of characters, "?" one character; everything else
// matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

class GrantChecker {
  public:
    GrantChecker() = default;

    // Reads permission sets, each {"identifier", "windows", "webviews",
    // "commands": [...]}. A command granted twice, a malformed set or a
    // pattern that is not a non-empty text is refused.
    static Result<GrantChecker, std::string> from_permission_sets(const nlohmann::json& sets);

    // Admitted only when a grant names the command, the page was served from
    // the embedded files, and the window or webview label matches.
    bool admits(std::string_view command, std::string_view window_label,
                std::string_view webview_label, bool local_origin) const;

    const std::vector<Grant>& grants() const { return grants_; }

  private:
    std::vector<Grant> grants_;
};

}  // namespace pv::desktop
