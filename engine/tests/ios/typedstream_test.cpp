// attributedBody and message_summary_info readers against real blobs.
#include "ios/typedstream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ios/message_summary.h"

namespace pv::engine::ios {
namespace {

std::string sample(const std::string& name) {
    std::ifstream in(std::string(PV_SAMPLES_DIR) + "/ios/imessage-exporter/" + name,
                     std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(Typedstream, reads_real_attributed_bodies) {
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
        auto blob = sample(c.file);
        ASSERT_FALSE(blob.empty());
        auto text = typedstream_text(blob);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->text.rfind(c.starts_with, 0), 0u) << text->text;
        EXPECT_EQ(text->recovered, c.recovered);
    }
    EXPECT_EQ(typedstream_text(sample("streamtyped/ExtraData"))->text, "This is parsing  ");
}

TEST(Typedstream, truncated_and_foreign_blobs_never_overrun) {
    auto blob = sample("streamtyped/AttributedBodyTextOnly");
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
    auto edited = read_message_summary(sample("edited_message/Edited.plist"));
    ASSERT_TRUE(edited.has_value());
    ASSERT_EQ(edited->versions.size(), 4u);
    EXPECT_EQ(edited->versions.front().text, "First message  ");
    EXPECT_EQ(edited->versions.back().text, "Edited message");
    EXPECT_TRUE(edited->versions.front().time_utc_ms.has_value());
    EXPECT_FALSE(edited->retracted);

    auto deleted = read_message_summary(sample("edited_message/Deleted.plist"));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_TRUE(deleted->retracted);
    EXPECT_TRUE(deleted->versions.empty());

    EXPECT_FALSE(read_message_summary("garbage").has_value());
}

}  // namespace
}  // namespace pv::engine::ios
