// The language a run of Chinese, Japanese or Korean text is drawn in.
//
// The three share the Han characters (Unicode unifies them), but each
// writes many of them in shapes of its own, and each Noto CJK face draws
// them its own way: Japanese drawn with the Simplified Chinese face looks
// foreign to a Japanese reader, and Traditional Chinese, Korean likewise.
// The face follows from the language of each run:
// - kana is Japanese, hangul Korean, bopomofo Traditional Chinese;
// - Han takes the language of the kana or hangul nearest to it in its text;
// - Han with none in its text takes the language whose characters it uses
//   (们 is only Simplified Chinese, 說 only Traditional); of those that all
//   write them (学校), its conversation's language (what most of the
//   conversation's texts tell), else the document's, else Simplified
//   Chinese;
// - CJK punctuation and full-width forms take the language of the CJK
//   characters beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pv::render {

enum class CjkLanguage : std::uint8_t {
    unknown,
    japanese,
    korean,
    simplified_chinese,
    traditional_chinese,
};

// The language a text tells by its own characters: kana, hangul, bopomofo,
// else the one language that writes all its Han characters (or fewer of
// them are missing from than from any other); unknown when it tells none
// (no CJK characters, or only those several languages write).
CjkLanguage language_told_by(std::string_view text);

// What a conversation's texts tell: the language most of them tell (a tie
// goes to the first told).
struct CjkContext {
    CjkLanguage language = CjkLanguage::unknown;
    bool operator<(const CjkContext& o) const { return language < o.language; }
};

class LanguageVotes {
  public:
    void add(std::string_view text) { add(language_told_by(text)); }
    void add(CjkLanguage told);
    CjkContext winner() const;

  private:
    std::size_t votes_[5] = {};
    std::size_t order_[5] = {};  // when each was first told, from 1
    std::size_t told_ = 0;
};

// The language Han with no kana or hangul near it takes in text, whose
// conversation (or document) tells context.
CjkLanguage han_language(std::string_view text, const CjkContext& context);

// A stretch of text [start, end) (byte offsets) drawn in language.
struct LanguageRun {
    std::size_t start = 0;
    std::size_t end = 0;
    CjkLanguage language = CjkLanguage::unknown;
};

// The CJK runs of text, each with its language (never unknown); text
// outside them is not CJK. Empty for a text with no CJK character.
std::vector<LanguageRun> cjk_runs(std::string_view text, const CjkContext& context);

// The language's tag for pango ("ja", "ko", "zh-cn", "zh-tw") and the Noto
// face that draws it ("Noto Sans CJK JP", ...).
const char* language_tag(CjkLanguage language);
const char* noto_cjk_family(CjkLanguage language);

}  // namespace pv::render
