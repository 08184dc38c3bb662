#include "common/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace sj = pv::strict_json;

namespace {

std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(StrictJson, AcceptsAndRefusesWholeTexts) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"a":1})", true},
        {R"({ "a" : [1, 2] })", true},
        {R"({"a":1}{"b":2})", false},         // two objects
        {R"({"a":1} x)", false},              // something after the value
        {"{\"a\":1}\n", false},               // trailing white space in a line
        {"\xEF\xBB\xBF{\"a\":1}", false},     // byte-order mark
        {"{\"a\":\"\xC3\x28\"}", false},      // ill-formed UTF-8
        {"{\"a\":\"\xED\xA0\x80\"}", false},  // encoded surrogate
        {R"({"a":"\ud800"})", false},         // lone surrogate escape
        {R"({"a":"é☃😀"})", true},
        {"", false},
        {R"({"a":1,})", false},
        {nested(127), true},
        {nested(128), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sj::parse(c.text).ok(), c.accepted) << c.text.substr(0, 60);
    }
}

TEST(StrictJson, FileModeAllowsTrailingWhitespace) {
    sj::ReadLimits limits;
    limits.allow_trailing_whitespace = true;
    EXPECT_TRUE(sj::parse("{\"a\":1}\n  \n", limits).ok());
    EXPECT_FALSE(sj::parse("{\"a\":1}\n x", limits).ok());
}

TEST(StrictJson, OnlyPlainNonNegativeIntegersAreCounts) {
    struct Case {
        const char* number;
        bool count;
    };
    const Case cases[] = {
        {"0", true},
        {"3", true},
        {"18446744073709551615", true},
        {"18446744073709551616", false},  // 2^64
        {"-0", false},
        {"-1", false},
        {"3.0", false},
        {"1e2", false},
        {"1E0", false},
    };
    for (const auto& c : cases) {
        auto v = sj::parse(std::string("{\"n\":") + c.number + "}");
        ASSERT_TRUE(v.ok()) << c.number;
        auto fields = sj::read_record(*v, "R", {{"n", true}});
        ASSERT_TRUE(fields.ok());
        EXPECT_EQ(sj::read_count(*fields, "n").ok(), c.count) << c.number;
    }
}

TEST(StrictJson, RecordsRefuseDuplicateUnknownAndMissingKeys) {
    struct Case {
        const char* text;
        sj::UnknownKeys unknown;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"a":"x","b":true})", sj::UnknownKeys::Refuse, true},
        {R"({"a":"x"})", sj::UnknownKeys::Refuse, true},  // b optional
        {R"({"b":true})", sj::UnknownKeys::Refuse, false},
        {R"({"a":"x","a":"y"})", sj::UnknownKeys::Refuse, false},
        {R"({"a":"x","c":1})", sj::UnknownKeys::Refuse, false},
        {R"({"a":"x","c":1})", sj::UnknownKeys::Ignore, true},
        {R"({"a":"x","c":1,"c":2})", sj::UnknownKeys::Ignore, false},
        {R"(["x"])", sj::UnknownKeys::Ignore, false},
    };
    for (const auto& c : cases) {
        auto v = sj::parse(c.text);
        ASSERT_TRUE(v.ok()) << c.text;
        auto fields = sj::read_record(*v, "R", {{"a", true}, {"b", false}}, c.unknown);
        EXPECT_EQ(fields.ok(), c.accepted) << c.text;
    }
}

TEST(StrictJson, DuplicateKeysAreKeptForMapsToDecide) {
    auto v = sj::parse(R"({"k":"failed","k":"passed"})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->members().size(), 2u);
    EXPECT_EQ(v->find("k")->as_string(), "passed");
}

TEST(StrictJson, RepeatedKeysCanFailTheWholeText) {
    sj::ReadLimits limits;
    limits.refuse_duplicate_keys = true;
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"k":1,"j":{"k":2},"l":[{"k":3},{"k":4}]})", true},
        {R"({"k":1,"k":1})", false},
        {R"({"a":[{"x":{"k":1,"k":2}}]})", false},
    };
    for (const auto& c : cases) {
        auto v = sj::parse(c.text, limits);
        EXPECT_EQ(v.ok(), c.accepted) << c.text;
        if (!v.ok()) {
            EXPECT_EQ(v.error(), R"(duplicate key "k")") << c.text;
        }
    }
}

TEST(StrictJson, SortedWriterOrdersEveryObjectAndKeepsNumberSpelling) {
    auto v = sj::parse(R"({"b":{"z":1,"a":[{"y":true,"x":null}]},"a":-0,"c":1.50,"é":"\u0001"})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(sj::write_sorted(*v),
              R"({"a":-0,"b":{"a":[{"x":null,"y":true}],"z":1},"c":1.50,"é":"\u0001"})");
}

TEST(StrictJson, ObjectWriterKeepsKeyOrderAndRefusesBadUtf8) {
    sj::ObjectWriter w;
    w.text("z", "a\"b\\c\n\t").optional_text("y", std::nullopt).count("x", 7).boolean("w", false);
    w.optional_text_list("v", {std::string("one"), std::nullopt});
    EXPECT_EQ(w.finish().value(),
              R"({"z":"a\"b\\c\n\t","y":null,"x":7,"w":false,"v":["one",null]})");
    sj::ObjectWriter bad;
    bad.text("p", "\xFF");
    EXPECT_FALSE(bad.finish().has_value());
}

}  // namespace
