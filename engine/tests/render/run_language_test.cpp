// Where the CJK runs of a text begin and end, and the language each takes.
#include "render/run_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pv::render {
namespace {

// The runs written as "text of the run=language", in order.
std::vector<std::string> runs_of(const std::string& text, CjkLanguage context) {
    std::vector<std::string> out;
    for (const LanguageRun& run : cjk_runs(text, {context}))
        out.push_back(text.substr(run.start, run.end - run.start) + "=" +
                      language_tag(run.language));
    return out;
}

TEST(RunLanguage, each_run_takes_the_language_its_characters_and_their_neighbours_tell) {
    const auto ja = CjkLanguage::japanese;
    const auto none = CjkLanguage::unknown;
    struct Case {
        const char* what;
        std::string text;
        CjkLanguage context;
        std::vector<std::string> runs;
    } cases[] = {
        {"no CJK at all", "See you at 7 \U0001F600", none, {}},
        // Han beside kana is Japanese; the Latin word between ends the run.
        {"kanji among kana",
         "\u660e\u65e5\u306f meeting \u3067\u3059",
         none,
         {"\u660e\u65e5\u306f=ja", "\u3067\u3059=ja"}},
        // Punctuation before the first letter waits for its language.
        {"opening bracket", "\u300c\ub0b4\uc77c\u300d", none, {"\u300c\ub0b4\uc77c\u300d=ko"}},
        // Each Han character takes the nearer of the kana and the hangul.
        {"nearest neighbour",
         "\u3042\u6f22 \u6f22\ud55c",
         none,
         {"\u3042\u6f22=ja", "\u6f22\ud55c=ko"}},
        // A variation selector stays with the character it follows (an
        // ideographic variant in a Japanese name).
        {"variation selector",
         "\u845b\U000E0100\u57ce\u3055\u3093",
         none,
         {"\u845b\U000E0100\u57ce\u3055\u3093=ja"}},
        // Han alone: the forms only one language writes, else the context.
        {"simplified forms", "\u8fd9\u4e2a", ja, {"\u8fd9\u4e2a=zh-cn"}},
        {"traditional forms", "\u9019\u500b\u55ce", ja, {"\u9019\u500b\u55ce=zh-tw"}},
        {"shared forms in a Japanese conversation", "\u5b66\u6821", ja, {"\u5b66\u6821=ja"}},
        {"shared forms, nothing known", "\u5b66\u6821", none, {"\u5b66\u6821=zh-cn"}},
        // Punctuation alone takes what Han alone would.
        {"a lone full stop", "ok\u3002", ja, {"\u3002=ja"}},
    };
    for (const Case& c : cases) EXPECT_EQ(runs_of(c.text, c.context), c.runs) << c.what;
}

TEST(RunLanguage, a_conversation_takes_the_language_most_of_its_texts_tell) {
    LanguageVotes votes;
    for (const char* text : {"ok", "\u5b66\u6821", "\u660e\u65e5\u306f\u3069\u3046\uff1f",
                             "\u8fd9\u4e2a", "\u305d\u3046\u3067\u3059\u306d"})
        votes.add(text);
    // Two Japanese, one Simplified Chinese; "ok" and 学校 tell nothing.
    EXPECT_EQ(votes.winner().language, CjkLanguage::japanese);
    EXPECT_EQ(LanguageVotes().winner().language, CjkLanguage::unknown);
}

}  // namespace
}  // namespace pv::render
