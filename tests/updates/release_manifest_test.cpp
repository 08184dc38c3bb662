#include "updates/release_manifest.h"

#include <gtest/gtest.h>

namespace pv::updates {
namespace {

std::string key_a() {
    return running_platform_keys()[0];
}
std::string key_b() {
    return running_platform_keys()[1];
}

TEST(ReleaseManifest, PlatformKeysFollowTheOsArchPattern) {
    const auto& keys = running_platform_keys();
    EXPECT_EQ(keys[0], keys[1] + "-app");
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(keys[1], "linux-x86_64");
#elif defined(__linux__) && defined(__aarch64__)
    EXPECT_EQ(keys[1], "linux-aarch64");
#endif
}

TEST(ReleaseManifest, ReadsTheFieldsAndPicksTheArchive) {
    struct Case {
        const char* name;
        std::string body;
        bool readable;
        std::string version;
        std::string url;  // empty: no archive for this platform
    };
    const std::string sig = "\"signature\":\"c2ln\"";
    const std::vector<Case> cases = {
        {"top-level url", R"({"version":"1.0.7","url":"https://h/a.tar.gz",)" + sig + "}", true,
         "1.0.7", "https://h/a.tar.gz"},
        {"name instead of version", R"({"name":"v1.0.7","url":"https://h/a",)" + sig + "}", true,
         "1.0.7", "https://h/a"},
        {"version wins over name",
         R"({"version":"1.0.8","name":"1.0.7","url":"https://h/a",)" + sig + "}", true, "1.0.8",
         "https://h/a"},
        {"leading v characters", R"({"version":"vv1.0.7-beta.1"})", true, "1.0.7-beta.1", ""},
        {"platforms win over top-level",
         R"({"version":"1.0.7","url":"https://h/top",)" + sig + R"(,"platforms":{")" + key_b() +
             R"(":{"url":"https://h/plain",)" + sig + "}}}",
         true, "1.0.7", "https://h/plain"},
        {"the -app entry first",
         R"({"version":"1.0.7","platforms":{")" + key_b() + R"(":{"url":"https://h/plain",)" + sig +
             R"(},")" + key_a() + R"(":{"url":"https://h/app",)" + sig + "}}}",
         true, "1.0.7", "https://h/app"},
        {"an entry without signature is skipped",
         R"({"version":"1.0.7","platforms":{")" + key_a() + R"(":{"url":"https://h/app"},")" +
             key_b() + R"(":{"url":"https://h/plain",)" + sig + "}}}",
         true, "1.0.7", "https://h/plain"},
        {"other platforms only",
         R"({"version":"1.0.7","platforms":{"darwin-aarch64":{"url":"https://h/mac",)" + sig +
             "}}}",
         true, "1.0.7", ""},
        {"valid pub_date", R"({"version":"1.0.7","pub_date":"2026-02-28T23:59:60.5+01:00"})", true,
         "1.0.7", ""},
        {"notes and unknown keys ignored", R"({"version":"1.0.7","notes":"n","extra":[1,{}]})",
         true, "1.0.7", ""},
        {"optional keys as null",
         R"({"version":"1.0.7","notes":null,"pub_date":null,"platforms":null,"url":"https://h/a",)" +
             sig + "}",
         true, "1.0.7", "https://h/a"},
        {"trailing white space", "{\"version\":\"1.0.7\"}\n\t ", true, "1.0.7", ""},
        {"invalid pub_date", R"({"version":"1.0.7","pub_date":"yesterday"})", false, "", ""},
        {"31 February", R"({"version":"1.0.7","pub_date":"2026-02-31T00:00:00Z"})", false, "", ""},
        {"date without zone", R"({"version":"1.0.7","pub_date":"2026-02-01T00:00:00"})", false, "",
         ""},
        {"repeated key", R"({"version":"1.0.7","version":"9.0.0"})", false, "", ""},
        {"no version", R"({"url":"https://h/a",)" + sig + "}", false, "", ""},
        {"version not semantic", R"({"version":"1.0"})", false, "", ""},
        {"notes a number", R"({"version":"1.0.7","notes":1})", false, "", ""},
        {"platforms not an object", R"({"version":"1.0.7","platforms":[]})", false, "", ""},
        {"entry url not a URL",
         R"({"version":"1.0.7","platforms":{")" + key_a() + R"(":{"url":"not a url",)" + sig +
             "}}}",
         false, "", ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"version\":\"1.0.7\"}", false, "", ""},
        {"not JSON", "<html>", false, "", ""},
        {"an array", "[]", false, "", ""},
    };
    for (const auto& c : cases) {
        auto manifest = parse_release_manifest(c.body);
        ASSERT_EQ(static_cast<bool>(manifest), c.readable) << c.name;
        if (!manifest) continue;
        EXPECT_EQ(manifest->version.text(), c.version) << c.name;
        auto archive = archive_for_running_platform(*manifest);
        EXPECT_EQ(archive ? archive->url : std::string(), c.url) << c.name;
    }
}

TEST(ReleaseManifest, Rfc3339DateTimes) {
    for (const char* ok :
         {"2026-01-31T12:00:00Z", "2024-02-29T00:00:00z", "2026-01-31t12:00:00.123456-07:30"}) {
        EXPECT_TRUE(is_rfc3339_date_time(ok)) << ok;
    }
    for (const char* bad : {"2026-01-31", "2026-01-31 12:00:00Z", "2025-02-29T00:00:00Z",
                            "2026-13-01T00:00:00Z", "2026-01-31T24:00:00Z", "2026-01-31T12:00:00.Z",
                            "2026-01-31T12:00:00+0100", "2026-01-31T12:00:00Z "}) {
        EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
    }
}

}  // namespace
}  // namespace pv::updates
