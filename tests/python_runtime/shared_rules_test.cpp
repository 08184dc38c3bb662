#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/paths.h"
#include "common/unicode_text.h"
#include "fake_engine_support.h"

namespace paths = pv::paths;
namespace ut = pv::unicode_text;

namespace {

TEST(UnicodeText, BlankMeansOnlyWhiteSpace) {
    struct Case {
        std::string text;
        bool blank;
    };
    const Case cases[] = {
        {"", true},
        {"   ", true},
        {"\t\n\v\f\r", true},
        {"\xC2\xA0", true},       // no-break space
        {"\xE3\x80\x80", true},   // ideographic space
        {"\xE2\x80\xA8", true},   // line separator
        {"\xE2\x80\x8B", false},  // zero-width space is not White_Space
        {" a ", false},
        {std::string("\0", 1), false},
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ut::is_blank(c.text), c.blank) << c.text;
    EXPECT_TRUE(ut::has_nul(std::string("a\0b", 3)));
    EXPECT_FALSE(ut::has_nul("ab"));
}

// One U+FFFD for each maximal subpart of an ill-formed sequence, as the
// Unicode Standard recommends (chapter 3, "U+FFFD Substitution of Maximal
// Subparts", and its table of examples): a character cut short is one
// replacement, every byte that cannot start or continue the sequence at hand
// one of its own. The host's paths and the engine's source texts share it.
TEST(UnicodeText, RepairGivesOneReplacementPerMaximalSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
        {"a\xFF"
         "b",
         "a" + r + "b"},  // a byte that never starts one
        {"a\x80\xBF"
         "b",
         "a" + r + r + "b"},     // lone continuation bytes
        {"\xC3", r},             // two bytes cut at the end
        {"x\xE2\x82", "x" + r},  // three bytes cut at the end
        {"\xE2\x82"
         "a",
         r + "a"},  // three bytes cut by a letter
        {"\xF0\x9F\x98"
         "a",
         r + "a"},                                     // four bytes cut by a letter
        {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},  // cut, then whole
        {"\xC0\xAF", r + r},                           // overlong '/', C0 never leads
        {"\xE0\x80\xAF", r + r + r},                   // overlong three-byte form
        {"\xF0\x80\x80\xAF", r + r + r + r},           // overlong four-byte form
        {"\xED\xA0\x80", r + r + r},                   // a UTF-16 surrogate
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},              // the last character before them
        {"\xF4\x90\x80\x80", r + r + r + r},           // past U+10FFFF
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},      // U+10FFFF itself
        {"\xF5\x80\x80\x80", r + r + r + r},           // a lead byte past F4
        // The standard's own example.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ut::repaired_utf8(c.bytes), c.text) << c.bytes;
        EXPECT_TRUE(ut::is_valid_utf8(ut::repaired_utf8(c.bytes))) << c.bytes;
    }
}

TEST(Paths, ComponentWiseRules) {
    EXPECT_TRUE(paths::same_path("/tmp//a/", "/tmp/a"));
    EXPECT_TRUE(paths::same_path("/tmp/./a", "/tmp/a"));
    EXPECT_FALSE(paths::same_path("/tmp/a/..", "/tmp"));
    EXPECT_FALSE(paths::same_path("/tmp/A", "/tmp/a"));
    EXPECT_FALSE(paths::same_path("tmp/a", "/tmp/a"));
    EXPECT_EQ(paths::normal_form("//tmp///a/./b/"), "/tmp/a/b");

    EXPECT_EQ(paths::final_name("/tmp/a/").value(), "a");
    EXPECT_EQ(paths::final_name("/tmp/a/.").value(), "a");
    EXPECT_FALSE(paths::final_name("/tmp/a/..").has_value());
    EXPECT_FALSE(paths::final_name("/").has_value());
    EXPECT_FALSE(paths::final_name("").has_value());

    EXPECT_EQ(paths::parent("/tmp/a").value(), "/tmp");
    EXPECT_EQ(paths::parent("/a").value(), "/");
    EXPECT_EQ(paths::parent("a").value(), "");
    EXPECT_FALSE(paths::parent("/").has_value());

    EXPECT_EQ(paths::join("/tmp", "x"), "/tmp/x");
    EXPECT_EQ(paths::join("/tmp/", "x"), "/tmp/x");
    EXPECT_EQ(paths::join("/tmp//", "x"), "/tmp//x");
}

TEST(Paths, TemporaryDirectoryIsTmpdirInCanonicalForm) {
    pv::test::PrivateTempDir dir;
    std::string link = dir.root() + "/linked";
    ASSERT_EQ(::symlink(dir.tmp().c_str(), link.c_str()), 0);
    ::setenv("TMPDIR", (link + "/").c_str(), 1);
    EXPECT_EQ(paths::system_temp_dir(), link + "/");
    EXPECT_EQ(paths::canonical_system_temp_dir().value(), paths::canonical(dir.tmp()).value());
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(paths::system_temp_dir(), "/tmp");
    ::setenv("TMPDIR", (dir.root() + "/missing").c_str(), 1);
    EXPECT_FALSE(paths::canonical_system_temp_dir().ok());
}

TEST(Paths, NulNeverReachesTheFileSystem) {
    const std::string with_nul("/tmp\0/x", 7);
    EXPECT_FALSE(paths::canonical(with_nul).ok());
    EXPECT_FALSE(paths::inspect_no_follow(with_nul).ok());
    EXPECT_FALSE(paths::inspect_follow(with_nul).ok());
}

TEST(Paths, InspectionTellsLinksFromTheirTargets) {
    pv::test::PrivateTempDir dir;
    std::string file = dir.tmp() + "/f";
    std::string link = dir.tmp() + "/l";
    std::string dangling = dir.tmp() + "/d";
    ASSERT_EQ(::close(::creat(file.c_str(), 0600)), 0);
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink((dir.tmp() + "/nothing").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(paths::inspect_no_follow(link).value(), paths::EntryKind::Symlink);
    EXPECT_EQ(paths::inspect_follow(link).value(), paths::EntryKind::RegularFile);
    EXPECT_EQ(paths::inspect_follow(dangling).value(), paths::EntryKind::Missing);
    EXPECT_EQ(paths::inspect_no_follow(dir.tmp()).value(), paths::EntryKind::Directory);
}

}  // namespace
