// How a backup is dated: the raw value of its property lists, the two date
// forms that count, and the folder's own time as the last resort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "backup_fixture.h"
#include "ios_backups/ios_backup_info.h"
#include "ios_backups/plist_date.h"

namespace pv::ios_backups {
namespace {

using test::WorkflowFixture;
using test::write_file;

constexpr std::uint64_t k2024_01_02_030405 = 1704164645;

// An XML list with a "Date" beside arrays nested `depth` deep.
std::string date_beside_nesting(std::size_t depth) {
    std::string xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Date</key>"
        "<date>2024-01-02T03:04:05Z</date><key>Nest</key>";
    for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</dict></plist>";
}

TEST(BackupDating, date_text_forms) {
    struct Case {
        std::string raw;
        std::optional<std::uint64_t> ms;
    };
    const Case cases[] = {
        {"2024-01-02T03:04:05Z", k2024_01_02_030405 * 1000},
        {"2024-01-02 03:04:05 +0000", k2024_01_02_030405 * 1000},
        {"  2024-01-02 03:04:05 +0000\n", k2024_01_02_030405 * 1000},
        {"2024-01-02 03:04:05", std::nullopt},
        {"2024-01-02T03:04:05+01:00", std::nullopt},
        {"2024-01-02 03:04:05 +0100", std::nullopt},
        {"not a dateZ", std::nullopt},
        {"2024-13-45T99:04:05Z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"1970-01-01T00:00:01Z", 1000},
        {"", std::nullopt},
        {"Z", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(plist_date_text_epoch_ms(c.raw), c.ms) << c.raw;
}

TEST(BackupDating, raw_values_as_plutil_prints_them) {
    WorkflowFixture fx;
    write_file(fx.path("xml-date.plist"),
               test::xml_date("Last Backup Date", "2024-01-02T03:04:05Z"));
    write_file(fx.path("xml-string.plist"), test::xml_string("Date", "2024-01-02 03:04:05 +0000"));
    write_file(fx.path("bin-date.plist"), test::binary_date("Date", k2024_01_02_030405));
    write_file(fx.path("bad-date.plist"), test::xml_date("Date", "garbage"));
    write_file(fx.path("not-a-plist"), "hello");
    write_file(fx.path("array.plist"),
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    // A crafted list nested a million deep used to overflow the stack of the
    // whole program while libplist freed it; a real one nests a few levels.
    write_file(fx.path("nested.plist"), date_beside_nesting(8));
    write_file(fx.path("deep.plist"), date_beside_nesting(1'000'000));

    EXPECT_EQ(plist_raw_value(fx.path("xml-date.plist"), "Last Backup Date"),
              "2024-01-02T03:04:05Z");
    EXPECT_EQ(plist_raw_value(fx.path("xml-string.plist"), "Date"), "2024-01-02 03:04:05 +0000");
    EXPECT_EQ(plist_raw_value(fx.path("bin-date.plist"), "Date"), "2024-01-02T03:04:05Z");
    EXPECT_EQ(plist_raw_value(fx.path("xml-date.plist"), "Date"), std::nullopt);
    EXPECT_EQ(plist_raw_value(fx.path("bad-date.plist"), "Date"), std::nullopt);
    EXPECT_EQ(plist_raw_value(fx.path("not-a-plist"), "Date"), std::nullopt);
    EXPECT_EQ(plist_raw_value(fx.path("array.plist"), "Date"), std::nullopt);
    EXPECT_EQ(plist_raw_value(fx.path("missing.plist"), "Date"), std::nullopt);
    EXPECT_EQ(plist_raw_value(fx.path("nested.plist"), "Date"), "2024-01-02T03:04:05Z");
    EXPECT_EQ(plist_raw_value(fx.path("deep.plist"), "Date"), std::nullopt);

    EXPECT_EQ(plist_date_epoch_ms(fx.path("bin-date.plist"), "Date"), k2024_01_02_030405 * 1000);
    EXPECT_EQ(plist_date_epoch_ms(fx.path("xml-string.plist"), "Date"), k2024_01_02_030405 * 1000);
}

TEST(BackupDating, fifo_named_info_plist_returns_at_once) {
    WorkflowFixture fx;
    test::make_dirs(fx.path("b"));
    write_file(fx.path("b/Manifest.db"), "");
    ASSERT_EQ(::mkfifo(fx.path("b/Info.plist").c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(plist_raw_value(fx.path("b/Info.plist"), "Last Backup Date"), std::nullopt);
    const auto info = ios_backup_info(fx.path("b"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->modified_at_epoch_ms.has_value());
}

TEST(BackupDating, first_date_that_reads_wins) {
    WorkflowFixture fx;
    const auto folder = [&](const std::string& name) { return fx.path(name); };
    // Info.plist's date, even when the folder has Manifest.plist too.
    test::make_backup(folder("both"), "Info.plist",
                      test::xml_date("Last Backup Date", "2024-01-02T03:04:05Z"));
    write_file(folder("both/Manifest.plist"), test::binary_date("Date", 1000));
    // Info.plist without either ending: Manifest.plist is next.
    test::make_backup(folder("fallback"), "Info.plist",
                      test::xml_string("Last Backup Date", "2024-01-02 03:04:05"));
    write_file(folder("fallback/Manifest.plist"), test::binary_date("Date", 5000));
    // Only Manifest.db: the folder's time, milliseconds from the nanoseconds.
    test::make_backup(folder("mtime"), "Manifest.db");
    test::set_mtime(folder("mtime"), 1700000000, 987654321);
    // A folder time before 1970 gives no date.
    test::make_backup(folder("old"), "Manifest.db");
    test::set_mtime(folder("old"), -100);

    EXPECT_EQ(ios_backup_info(folder("both"))->modified_at_epoch_ms, k2024_01_02_030405 * 1000);
    EXPECT_EQ(ios_backup_info(folder("fallback"))->modified_at_epoch_ms, 5000000u);
    EXPECT_EQ(ios_backup_info(folder("mtime"))->modified_at_epoch_ms, 1700000000987u);
    EXPECT_EQ(ios_backup_info(folder("old"))->modified_at_epoch_ms, std::nullopt);
}

}  // namespace
}  // namespace pv::ios_backups
