// The grants the configuration gives the page, checked through the same
// checker the command bridge uses.
#include <gtest/gtest.h>

#include "app_context/build_app_context.h"
#include "desktop/grant_checker.h"

namespace {

const pv::desktop::GrantChecker& grants() {
    static const auto context = pv::app_context::build_app_context();
    return context.value().grants;
}

struct GrantCase {
    const char* command;
    const char* window;
    bool admitted;
};

TEST(Grants, TableOfFacilityCommandsByWindow) {
    const GrantCase cases[] = {
        // The file dialog's open and save hold for a window of any label.
        {"dialog:open", "main", true},
        {"dialog:open", "other", true},
        {"dialog:save", "settings", true},
        // The path facility and the opener only for the window "main".
        {"path:join", "main", true},
        {"path:join", "other", false},
        {"path:resolve_directory", "main", true},
        {"path:resolve_directory", "mainx", false},
        {"opener:reveal_item_in_dir", "main", true},
        {"opener:reveal_item_in_dir", "other", false},
        {"opener:open_path", "main", true},
        {"window:title", "main", true},
        {"event:listen", "main", true},
        // Never granted: open-a-URL, the message dialogs, the file system,
        // the updater, and the whole shell (its execute included).
        {"opener:open_url", "main", false},
        {"dialog:message", "main", false},
        {"dialog:ask", "main", false},
        {"dialog:confirm", "main", false},
        {"fs:read_file", "main", false},
        {"fs:write_file", "main", false},
        {"fs:remove", "main", false},
        {"updater:check", "main", false},
        {"updater:download_and_install", "main", false},
        {"shell:execute", "main", false},
        {"shell:open", "main", false},
        {"shell:spawn", "main", false},
        {"shell:kill", "main", false},
        {"shell:stdin_write", "main", false},
        // Program commands carry no grant; the bridge never asks for one.
        {"detect_ios_backups", "main", false},
    };
    for (const GrantCase& c : cases) {
        EXPECT_EQ(grants().admits(c.command, c.window, c.window, true), c.admitted)
            << c.command << " from " << c.window;
    }
}

TEST(Grants, NothingIsGrantedToAPageFromElsewhere) {
    EXPECT_FALSE(grants().admits("dialog:open", "main", "main", false));
    EXPECT_FALSE(grants().admits("path:join", "main", "main", false));
}

TEST(Grants, NinetySixGrantsEachNamedOnce) {
    // The platform's 92 defaults, the opener's two and the dialog's two; the
    // shell's execute is the one grant deliberately left out.
    EXPECT_EQ(grants().grants().size(), 96u);
}

TEST(GrantChecker, RefusesMalformedPermissionSets) {
    using nlohmann::json;
    const json bad_sets[] = {
        json::object(),
        json::array({json{{"windows", {"main"}}}}),
        json::array({json{{"windows", "main"}, {"commands", {"a:b"}}}}),
        json::array({json{{"windows", {""}}, {"commands", {"a:b"}}}}),
        json::array({json{{"windows", {"main"}}, {"commands", {"nocolon"}}}}),
        json::array({json{{"windows", {"main"}}, {"commands", {"a:b", "a:b"}}}}),
    };
    for (const auto& sets : bad_sets) {
        EXPECT_FALSE(pv::desktop::GrantChecker::from_permission_sets(sets)) << sets.dump();
    }
}

TEST(GlobMatch, Patterns) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"*", "", true},
        {"*", "main", true},
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"ma?n", "main", true},
        {"m*n", "main", true},
        {"m*n", "mainx", false},
        {"*-panel", "help-panel", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXc", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pv::desktop::glob_match(c.pattern, c.text), c.match)
            << c.pattern << " ~ " << c.text;
    }
}

}  // namespace
