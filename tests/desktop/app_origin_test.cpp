// Which addresses count as the app's own page.
#include "desktop/gtk/app_origin.h"

#include <gtest/gtest.h>

namespace {

TEST(AppOrigin, OnlyOurSchemeOnLocalhost) {
    struct Case {
        const char* uri;
        bool ours;
    };
    const Case cases[] = {
        {"palvatrenook://localhost/index.html", true},
        {"palvatrenook://localhost/", true},
        {"palvatrenook://localhost", true},
        {"palvatrenook://localhost/assets/x.js?v=1#top", true},
        {"PALVATRENOOK://localhost/index.html", true},
        {"palvatrenook://localhost.evil/index.html", false},
        {"palvatrenook://evil/index.html", false},
        {"palvatrenook://localhost:8080/index.html", false},
        {"palvatrenook://user@localhost/index.html", false},
        {"https://localhost/index.html", false},
        {"file:///index.html", false},
        {"mailto:support@example.invalid", false},
        {"about:blank", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pv::desktop::gtk::is_app_uri(c.uri), c.ours) << (c.uri ? c.uri : "(null)");
    }
}

}  // namespace
