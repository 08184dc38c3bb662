#include "desktop/grant_checker.h"

#include <set>

namespace pv::desktop {

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point: linear enough for labels.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

Result<std::vector<std::string>, std::string> read_patterns(const nlohmann::json& set,
                                                            const char* key) {
    std::vector<std::string> patterns;
    auto found = set.find(key);
    if (found == set.end()) return patterns;
    if (!found->is_array())
        return fail(std::string("permission set key ") + key + " is not a list");
    for (const auto& item : *found) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
            return fail(std::string("permission set key ") + key + " holds an invalid pattern");
        }
        patterns.push_back(item.get<std::string>());
    }
    return patterns;
}

}  // namespace

Result<GrantChecker, std::string> GrantChecker::from_permission_sets(const nlohmann::json& sets) {
    if (!sets.is_array()) return fail(std::string("permission sets are not a list"));
    GrantChecker checker;
    std::set<std::string> seen;
    for (const auto& set : sets) {
        if (!set.is_object()) return fail(std::string("a permission set is not an object"));
        auto windows = read_patterns(set, "windows");
        if (!windows) return fail(windows.error());
        auto webviews = read_patterns(set, "webviews");
        if (!webviews) return fail(webviews.error());
        auto commands = set.find("commands");
        if (commands == set.end() || !commands->is_array()) {
            return fail(std::string("a permission set has no command list"));
        }
        for (const auto& command : *commands) {
            if (!command.is_string()) return fail(std::string("a granted command is not a text"));
            const std::string name = command.get<std::string>();
            if (name.find(':') == std::string::npos || !seen.insert(name).second) {
                return fail("granted command is malformed or granted twice: " + name);
            }
            checker.grants_.push_back(Grant{name, *windows, *webviews});
        }
    }
    return checker;
}

bool GrantChecker::admits(std::string_view command, std::string_view window_label,
                          std::string_view webview_label, bool local_origin) const {
    if (!local_origin) return false;
    for (const Grant& grant : grants_) {
        if (grant.command != command) continue;
        for (const auto& pattern : grant.windows) {
            if (glob_match(pattern, window_label)) return true;
        }
        for (const auto& pattern : grant.webviews) {
            if (glob_match(pattern, webview_label)) return true;
        }
        return false;
    }
    return false;
}

}  // namespace pv::desktop
