// A database copy read while it is made: what a reader is told it may read
// is in the copy, and a copy that fails tells its waiting readers so.
#include "core/growing_copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/files.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;

// The copy's bytes as they stand now.
std::string now_in(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GrowingCopy, bytes_a_reader_is_told_are_there_are_the_originals) {
    testing::TempFolder temp;
    // Several pieces of kCopyPieceBytes and a short last one.
    std::string original(3 * kCopyPieceBytes + 12345, '\0');
    std::mt19937 random(7);
    for (char& c : original) c = static_cast<char>(random());
    std::ofstream(temp.path() / "db", std::ios::binary) << original;
    auto folder = SourceFolder::open(temp.path());
    ASSERT_TRUE(folder);
    const fs::path copy = temp.path() / "copy";
    auto growing = GrowingCopy::start([&](const CopyProgress& progress) {
        return folder->copy_file("db", copy, "source_snapshot_copy_failed", &progress);
    });
    ASSERT_TRUE(growing);
    for (std::size_t end : {std::size_t{0}, std::size_t{4096}, kCopyPieceBytes + 1,
                            2 * kCopyPieceBytes, original.size()}) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(growing->wait_for(end));
        EXPECT_EQ(now_in(copy).substr(0, end), original.substr(0, end));
    }
    EXPECT_FALSE(growing->wait_for(original.size() + 1));
    auto copied = growing->finish();
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, original.size());
}

TEST(GrowingCopy, a_failed_copy_tells_its_readers) {
    struct Case {
        const char* name;
        // Bytes the copy says it wrote before it fails (none: it never starts).
        std::optional<std::uint64_t> written;
    };
    for (const Case& c :
         {Case{"fails before the target exists", std::nullopt}, Case{"fails part-way", 8192}}) {
        SCOPED_TRACE(c.name);
        auto growing =
            GrowingCopy::start([&](const CopyProgress& progress) -> EngineResult<std::uint64_t> {
                if (c.written) {
                    progress(0);
                    progress(*c.written);
                }
                return fail(source_error("source_snapshot_copy_failed", "cannot be read"));
            });
        ASSERT_TRUE(growing);
        // A reader waiting past what it wrote is woken and refused.
        EXPECT_FALSE(growing->wait_for(1 << 20));
        auto copied = growing->finish();
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().code, "source_snapshot_copy_failed");
        // Once it has failed, not even the bytes it wrote are read.
        EXPECT_FALSE(growing->wait_for(0));
        EXPECT_FALSE(growing->wait_for(4096));
    }
}

}  // namespace
}  // namespace pv::engine
