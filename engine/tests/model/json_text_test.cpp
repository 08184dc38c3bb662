// extract.json is written by hand, field by field; what it writes must be
// the text nlohmann writes for the same values, which is what every reader
// of the file (the renderer, the host, earlier stages) was built against.
#include "model/json_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "core/utc_time.h"

namespace pv::engine::model {
namespace {

std::string reference(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonText, texts_are_spelled_as_nlohmann_spells_them) {
    const std::string cases[] = {
        "",
        "plain words",
        "quote \" and backslash \\ and slash /",
        std::string("every control: \x01\x02\x07\b\t\n\x0b\f\r\x0e\x1f end"),
        std::string("a NUL \0 inside", 15),
        "DEL \x7f stays",
        "emoji \xF0\x9F\x98\x80, Arabic \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7, U+2028 "
        "\xE2\x80\xA8",
        // Broken UTF-8 in every shape nlohmann replaces: a lone continuation,
        // a cut sequence, an overlong form, a surrogate, past U+10FFFF, a
        // lead byte at the very end.
        "lone \x80 continuation",
        "cut \xE2\x82 then text",
        "overlong \xC0\xAF slash",
        "surrogate \xED\xA0\x80 half",
        "too high \xF4\x90\x80\x80",
        "ends in a lead \xF0\x9F",
        "\xFF\xFE",
    };
    for (const std::string& value : cases) {
        std::string out;
        json_text::text(out, value);
        EXPECT_EQ(out, reference(value)) << value;
    }
}

TEST(JsonText, numbers_and_literals_are_spelled_as_nlohmann_spells_them) {
    for (std::int64_t value :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1700000000123},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        std::string out;
        json_text::integer(out, value);
        EXPECT_EQ(out, reference(value));
    }
    std::string out;
    json_text::unsigned_integer(out, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(out, reference(std::numeric_limits<std::uint64_t>::max()));
    out.clear();
    json_text::boolean(out, true);
    json_text::boolean(out, false);
    json_text::null(out);
    json_text::optional_text(out, std::optional<std::string>());
    json_text::optional_integer(out, std::optional<std::int64_t>(5));
    EXPECT_EQ(out, "truefalsenullnull5");
}

// Message times are written by a fast path for years 0 to 9999 and by the
// general one elsewhere; both must agree with the plain format.
TEST(JsonText, message_times_match_the_general_format_on_both_sides_of_the_fast_path) {
    for (std::int64_t ms : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{951782400000},
                            std::int64_t{253402300799999}, std::int64_t{253402300800000},
                            std::int64_t{-62167219200000}, std::int64_t{-62167219200001}}) {
        std::int64_t days = floor_div(ms, kMsPerDay);
        std::int64_t rest = ms - days * kMsPerDay;
        char expected[64];
        std::snprintf(
            expected, sizeof expected, "%sT%02lld:%02lld:%02lld.%03lldZ", day_text(days).c_str(),
            static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
            static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
        EXPECT_EQ(iso_utc_ms(ms), expected) << ms;
    }
}

}  // namespace
}  // namespace pv::engine::model
