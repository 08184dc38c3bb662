#include "support/names_fit_to_show.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/display_name.h"

namespace pv::engine::testing {

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

void expect_fit_to_show(const std::string& name, const std::string& what) {
    EXPECT_LE(name.size(), model::kMaxDisplayNameBytes) << what;
    std::size_t marks = 0;
    std::size_t most_marks = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << what << " byte " << i;
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << what << " byte " << i;
        }
        if (name.compare(i, 2, kAcute) == 0) {
            most_marks = std::max(most_marks, ++marks);
            ++i;
        } else if ((c & 0xC0) != 0x80) {
            marks = 0;
        }
    }
    EXPECT_LE(most_marks, model::kMaxCombiningMarksPerCharacter) << what;
}

const std::vector<HostileName>& hostile_names() {
    static const std::vector<HostileName> names = {
        {"line break", "Ann\nLee", "Ann Lee", "", false},
        {"escape sequence", "Ann\x1B[31m Lee\x07", "Ann[31m Lee", "", false},
        {"60 KB", std::string(60000, 'A'), "", std::string(100, 'A'), false},
        {"20,000 marks", "B" + repeated(kAcute, 20000),
         "B" + repeated(kAcute, model::kMaxCombiningMarksPerCharacter), "", false},
        {"only controls", "\n\x1B\x07\t\r", "", "", true},
    };
    return names;
}

void expect_shown(const nlohmann::json& value, const HostileName& name, const std::string& what) {
    const std::string where = what + ", " + name.label;
    if (name.nothing_left) {
        EXPECT_TRUE(value.is_null()) << where << ": " << value.dump();
        return;
    }
    ASSERT_TRUE(value.is_string()) << where << ": " << value.dump().substr(0, 200);
    const std::string shown = value;
    expect_fit_to_show(shown, where);
    if (!name.shown.empty()) {
        EXPECT_EQ(shown, name.shown) << where;
    } else {
        EXPECT_EQ(shown.substr(0, name.long_prefix.size()), name.long_prefix) << where;
        EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6") << where;
    }
}

}  // namespace pv::engine::testing
