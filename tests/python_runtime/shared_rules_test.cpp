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
