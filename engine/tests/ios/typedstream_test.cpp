// attributedBody and message_summary_info readers, against blobs made here in
// the shapes the phone writes and, when the third-party samples are there,
// against real ones.
#include "ios/typedstream.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <fstream>
#include <sstream>

#include "ios/message_summary.h"
#include "ios/property_list.h"
#include "support/ios_fixture.h"
#include "third_party_samples.h"

namespace pv::engine::ios {
namespace {

using testing::typedstream_blob;

std::string sample(const std::filesystem::path& dir, const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(Typedstream, reads_the_blob_shapes_the_phone_writes) {
    const std::string long_text(200, 'a');
    const std::string huge_text(70'000, 'b');
    struct Case {
        const char* name;
        std::string blob;
        std::string text;
        bool recovered;
    };
    const Case cases[] = {
        {"short text, one length byte", typedstream_blob("Noter test"), "Noter test", false},
        {"0x81 and a 16-bit length", typedstream_blob(long_text), long_text, false},
        {"0x82 and a 32-bit length", typedstream_blob(huge_text), huge_text, false},
        {"blank", typedstream_blob(""), "", false},
        {"attachment mark before the caption", typedstream_blob("\xEF\xBF\xBC look at this"),
         "\xEF\xBF\xBC look at this", false},
        {"four-byte characters", typedstream_blob("\xF0\x9D\x90\x80 bold"), "\xF0\x9D\x90\x80 bold",
         false},
        {"declares 157 bytes and holds 17: the text up to the end-of-object mark",
         typedstream_blob("This is parsing  ", 157), "This is parsing  ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = typedstream_text(c.blob);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->text, c.text);
        EXPECT_EQ(text->recovered, c.recovered);
    }
}

TEST(Typedstream, cut_and_foreign_blobs_never_overrun) {
    const std::string blob = typedstream_blob("a message cut short");
    for (std::size_t size = 0; size < blob.size(); ++size) {
        auto text = typedstream_text(std::string_view(blob).substr(0, size));
        if (text) {
            EXPECT_LE(text->text.size(), size);
        }
    }
    EXPECT_FALSE(typedstream_text("not a typedstream at all").has_value());
    EXPECT_FALSE(typedstream_text(blob.substr(0, 16)).has_value());
    // A 32-bit length of 4 GB over two bytes.
    auto text = typedstream_text(typedstream_blob("ab", 0xffffffffu));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text, "ab");
    EXPECT_TRUE(text->recovered);
}

// Writes the list and frees it.
std::string binary_plist(plist_t root) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}

// message_summary_info of an edited message: "ec" maps each edited part to
// its versions, each the typedstream "t" and the seconds since 2001 "d".
std::string edit_summary(const std::vector<std::pair<std::string, double>>& versions) {
    plist_t list = plist_new_array();
    for (const auto& [text, seconds] : versions) {
        plist_t version = plist_new_dict();
        const std::string blob = typedstream_blob(text);
        plist_dict_set_item(version, "t", plist_new_data(blob.data(), blob.size()));
        plist_dict_set_item(version, "d", plist_new_real(seconds));
        plist_array_append_item(list, version);
    }
    plist_t parts = plist_new_dict();
    plist_dict_set_item(parts, "0", list);
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "ec", parts);
    return binary_plist(root);
}

// An unsent message: "rp" lists the retracted parts, and no text is kept.
std::string unsent_summary() {
    plist_t root = plist_new_dict();
    plist_t parts = plist_new_array();
    plist_array_append_item(parts, plist_new_uint(0));
    plist_dict_set_item(root, "rp", parts);
    return binary_plist(root);
}

TEST(MessageSummary, edited_versions_and_unsent_parts_made_here) {
    // 2023-06-01T10:00:00Z is 707306400 seconds after 2001-01-01.
    auto edited = read_message_summary(edit_summary(
        {{"First message  ", 707306400.0}, {"Second try", 707306460.5}, {"Edited message", 0.0}}));
    ASSERT_TRUE(edited.has_value());
    ASSERT_EQ(edited->versions.size(), 3u);
    EXPECT_EQ(edited->versions[0].text, "First message  ");
    EXPECT_EQ(edited->versions[0].time_utc_ms, 1685613600000);
    EXPECT_EQ(edited->versions[1].time_utc_ms, 1685613660500);
    EXPECT_EQ(edited->versions.back().text, "Edited message");
    EXPECT_FALSE(edited->retracted);

    auto unsent = read_message_summary(unsent_summary());
    ASSERT_TRUE(unsent.has_value());
    EXPECT_TRUE(unsent->retracted);
    EXPECT_TRUE(unsent->versions.empty());

    EXPECT_FALSE(read_message_summary("garbage").has_value());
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
