// attributedBody and message_summary_info readers against real blobs.
#include "ios/typedstream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ios/message_summary.h"
#include "ios/property_list.h"
#include "third_party_samples.h"

namespace pv::engine::ios {
namespace {

std::string sample(const std::filesystem::path& dir, const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(Typedstream, reads_real_attributed_bodies) {
    PV_SAMPLE_OR_SKIP(samples, "ios/imessage-exporter");
    struct Case {
        const char* file;
        const char* starts_with;
        bool recovered;
    };
    const Case cases[] = {
        {"streamtyped/AttributedBodyTextOnly", "Noter test", false},
        {"streamtyped/AttributedBodyTextOnly2", "Test 3", false},
        {"streamtyped/Blank", "", false},
        {"streamtyped/URL", "https:", false},
        {"streamtyped/MultiPart", "\xEF\xBF\xBC", false},
        {"streamtyped/WeirdText", "\xF0\x9D", false},
        // Declares 157 bytes, holds 17: the text up to the end-of-object mark.
        {"streamtyped/ExtraData", "This is parsing", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto blob = sample(samples, c.file);
        ASSERT_FALSE(blob.empty());
        auto text = typedstream_text(blob);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->text.rfind(c.starts_with, 0), 0u) << text->text;
        EXPECT_EQ(text->recovered, c.recovered);
    }
    EXPECT_EQ(typedstream_text(sample(samples, "streamtyped/ExtraData"))->text,
              "This is parsing  ");
}

TEST(Typedstream, truncated_and_foreign_blobs_never_overrun) {
    PV_SAMPLE_OR_SKIP(samples, "ios/imessage-exporter");
    auto blob = sample(samples, "streamtyped/AttributedBodyTextOnly");
    for (std::size_t size = 0; size < blob.size(); ++size) {
        auto text = typedstream_text(std::string_view(blob).substr(0, size));
        if (text) {
            EXPECT_LE(text->text.size(), size);
        }
    }
    EXPECT_FALSE(typedstream_text("not a typedstream at all").has_value());
    // A 32-bit length of 4 GB in a tiny blob.
    std::string huge =
        blob.substr(0, blob.find("\x84\x01\x2b") + 3) + "\x82\xff\xff\xff\xff" + "ab";
    auto text = typedstream_text(huge);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text, "ab");
}

TEST(MessageSummary, edited_versions_and_unsent_parts) {
    PV_SAMPLE_OR_SKIP(samples, "ios/imessage-exporter");
    auto edited = read_message_summary(sample(samples, "edited_message/Edited.plist"));
    ASSERT_TRUE(edited.has_value());
    ASSERT_EQ(edited->versions.size(), 4u);
    EXPECT_EQ(edited->versions.front().text, "First message  ");
    EXPECT_EQ(edited->versions.back().text, "Edited message");
    EXPECT_TRUE(edited->versions.front().time_utc_ms.has_value());
    EXPECT_FALSE(edited->retracted);

    auto deleted = read_message_summary(sample(samples, "edited_message/Deleted.plist"));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_TRUE(deleted->retracted);
    EXPECT_TRUE(deleted->versions.empty());

    EXPECT_FALSE(read_message_summary("garbage").has_value());
}

// A binary property list of three objects: a one-entry dictionary whose key
// and value are the given object references, and two small integers.
std::string crafted_bplist(char key_ref, char value_ref) {
    std::string b = "bplist00";
    b += std::string("\xd1", 1) + key_ref + value_ref;  // object 0 at offset 8
    b += std::string("\x10\x05", 2);                    // object 1 at offset 11
    b += std::string("\x10\x07", 2);                    // object 2 at offset 13
    std::string table = {8, 11, 13};
    std::string trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // reference size
    trailer[15] = 3;  // objects
    trailer[23] = 0;  // top object
    trailer[31] = static_cast<char>(b.size());
    return b + table + trailer;
}

TEST(PropertyList, crafted_binary_lists_are_refused_not_fatal) {
    // A dictionary key that is not a string made libplist abort when read.
    EXPECT_FALSE(PropertyList::parse(crafted_bplist(1, 2)).has_value());
    EXPECT_FALSE(read_message_summary(crafted_bplist(1, 2)).has_value());
    // A dictionary that holds itself.
    EXPECT_FALSE(PropertyList::parse(crafted_bplist(1, 0)).has_value());
    // A reference past the last object.
    EXPECT_FALSE(PropertyList::parse(crafted_bplist(1, 9)).has_value());
    std::string truncated = crafted_bplist(1, 2).substr(0, 20);
    EXPECT_FALSE(PropertyList::parse(truncated).has_value());
}

}  // namespace
}  // namespace pv::engine::ios
