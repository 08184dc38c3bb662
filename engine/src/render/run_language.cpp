#include "render/run_language.h"

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace pv::render {
namespace {

enum class Kind : std::uint8_t {
    other,
    kana,
    hangul,
    bopomofo,
    han,
    neutral,  // CJK punctuation, full-width forms, enclosed and squared forms
    joiner,   // variation selectors and combining marks: part of what they follow
};

Kind kind_of(char32_t c) {
    if (c < 0x0300) return Kind::other;
    if (c <= 0x036F) return Kind::joiner;
    if (c < 0x1100) return Kind::other;
    if (c <= 0x11FF) return Kind::hangul;
    if (c == 0x200C || c == 0x200D) return Kind::joiner;
    if (c < 0x2E80) return Kind::other;
    if (c <= 0x2FDF) return Kind::han;  // radicals
    if (c < 0x3000) return Kind::other;
    if (c <= 0x303F) {
        if (c == 0x3005 || c == 0x3007 || (c >= 0x3021 && c <= 0x3029) ||
            (c >= 0x3038 && c <= 0x303B))
            return Kind::han;
        return Kind::neutral;
    }
    if (c <= 0x30FF) return c >= 0x3041 ? Kind::kana : Kind::neutral;
    if (c <= 0x312F) return c >= 0x3105 ? Kind::bopomofo : Kind::neutral;
    if (c <= 0x318F) return c >= 0x3131 ? Kind::hangul : Kind::neutral;
    if (c <= 0x319F) return Kind::neutral;  // kanbun
    if (c <= 0x31BF) return Kind::bopomofo;
    if (c <= 0x31EF) return Kind::han;  // strokes
    if (c <= 0x31FF) return Kind::kana;
    if (c <= 0x33FF) {
        if (c <= 0x321E || (c >= 0x3260 && c <= 0x327E)) return Kind::hangul;
        if ((c >= 0x32D0 && c <= 0x32FE) || (c >= 0x3300 && c <= 0x3357)) return Kind::kana;
        return Kind::neutral;
    }
    if (c <= 0x4DBF) return Kind::han;
    if (c < 0x4E00) return Kind::other;
    if (c <= 0x9FFF) return Kind::han;
    if (c < 0xA960) return Kind::other;
    if (c <= 0xA97F) return Kind::hangul;
    if (c < 0xAC00) return Kind::other;
    if (c <= 0xD7FF) return Kind::hangul;
    if (c < 0xF900) return Kind::other;
    if (c <= 0xFAFF) return Kind::han;
    if (c < 0xFE00) return Kind::other;
    if (c <= 0xFE0F) return Kind::joiner;
    if (c < 0xFE30) return Kind::other;
    if (c <= 0xFE4F) return Kind::neutral;
    if (c < 0xFF00) return Kind::other;
    if (c <= 0xFFEF) {
        if (c >= 0xFF66 && c <= 0xFF9F) return Kind::kana;
        if (c >= 0xFFA0 && c <= 0xFFDC) return Kind::hangul;
        return Kind::neutral;
    }
    if (c >= 0x1B000 && c <= 0x1B16F) return Kind::kana;
    if (c >= 0x20000 && c <= 0x3FFFF) return Kind::han;
    if (c >= 0xE0100 && c <= 0xE01EF) return Kind::joiner;
    return Kind::other;
}

// Whether text has a character in one of the CJK blocks, from the first two
// bytes of its characters (Hangul Jamo U+1100, radicals U+2E80, U+3000 to
// U+9FFF, U+A960 and the hangul syllables, compatibility ideographs U+F900,
// CJK forms U+FE30, full-width forms U+FF00, kana U+1B000, U+20000 to
// U+3FFFF). Most texts have none, and cost a scan of their bytes.
bool may_hold_cjk(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0xE1) continue;
        const auto next = static_cast<unsigned char>(text[i + 1]);
        switch (lead) {
            case 0xE1:
                if (next >= 0x84 && next <= 0x87) return true;
                break;
            case 0xE2:
                if (next >= 0xBA) return true;
                break;
            case 0xEA:
                if (next == 0xA5 || next >= 0xB0) return true;
                break;
            case 0xED:
                if (next <= 0x9F) return true;
                break;
            case 0xEE:
                break;
            case 0xEF:
                // (U+FE00 to U+FE0F are variation selectors, after emoji too.)
                if ((next >= 0xA4 && next <= 0xAB) || next == 0xB9 || next >= 0xBC ||
                    (next == 0xB8 && i + 2 < text.size() &&
                     static_cast<unsigned char>(text[i + 2]) >= 0xB0))
                    return true;
                break;
            case 0xF0:
                if (next == 0x9B || (next >= 0xA0 && next <= 0xBF)) return true;
                break;
            default:
                if (lead <= 0xEC) return true;  // U+3000 to U+CFFF
                break;
        }
    }
    return false;
}

// The character at text[at]; *length is how many bytes it takes (1 for a
// byte that starts none).
char32_t decode(std::string_view text, std::size_t at, std::size_t* length) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = b(0);
    std::size_t n = lead < 0x80   ? 1
                    : lead < 0xC2 ? 0
                    : lead < 0xE0 ? 2
                    : lead < 0xF0 ? 3
                    : lead < 0xF5 ? 4
                                  : 0;
    if (n == 0 || at + n > text.size()) {
        *length = 1;
        return 0xFFFD;
    }
    char32_t c = n == 1 ? lead : lead & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) {
            *length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (b(i) & 0x3F);
    }
    *length = n;
    return c;
}

// The Han characters each language writes, as its national character set
// holds them: GB 2312 for Simplified Chinese, Big5 for Traditional, JIS X
// 0208 (by Shift_JIS) for Japanese, KS X 1001 (by EUC-KR) for Korean. A
// text with a character its set lacks (们 in Japanese, 說 in Japanese or
// Simplified Chinese) is not in that language; 学 and 校 are Japanese and
// Simplified Chinese alike.
constexpr CjkLanguage kHanLanguages[] = {
    CjkLanguage::simplified_chinese,  // first among equals: the most written
    CjkLanguage::traditional_chinese,
    CjkLanguage::japanese,
    CjkLanguage::korean,
};
constexpr std::size_t kHanLanguageCount = std::size(kHanLanguages);

struct HanSets {
    struct Close {
        void operator()(USet* set) const { uset_close(set); }
    };
    std::unique_ptr<USet, Close> sets[kHanLanguageCount];

    // A set ICU could not make holds everything: it tells nothing.
    bool holds(std::size_t language, char32_t c) const {
        return !sets[language] || uset_contains(sets[language].get(), static_cast<UChar32>(c));
    }
};

const HanSets& han_sets() {
    // Made once, on the first Han character; read by every thread after.
    static const HanSets sets = [] {
        HanSets made;
        const char* charsets[kHanLanguageCount] = {"GB2312", "Big5", "Shift_JIS", "EUC-KR"};
        for (std::size_t i = 0; i < kHanLanguageCount; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            UConverter* converter = ucnv_open(charsets[i], &status);
            if (U_FAILURE(status)) continue;
            USet* set = uset_openEmpty();
            ucnv_getUnicodeSet(converter, set, UCNV_ROUNDTRIP_SET, &status);
            ucnv_close(converter);
            if (U_FAILURE(status)) {
                uset_close(set);
                continue;
            }
            uset_freeze(set);
            made.sets[i].reset(set);
        }
        return made;
    }();
    return sets;
}

struct Tally {
    std::size_t kana = 0, hangul = 0, bopomofo = 0, han = 0;
    std::size_t missing[kHanLanguageCount] = {};  // Han characters each language lacks
};

Tally tally(std::string_view text) {
    Tally t;
    if (!may_hold_cjk(text)) return t;
    const HanSets* sets = nullptr;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        const char32_t c = decode(text, at, &length);
        switch (kind_of(c)) {
            case Kind::kana:
                ++t.kana;
                break;
            case Kind::hangul:
                ++t.hangul;
                break;
            case Kind::bopomofo:
                ++t.bopomofo;
                break;
            case Kind::han:
                if (!sets) sets = &han_sets();
                ++t.han;
                for (std::size_t i = 0; i < kHanLanguageCount; ++i)
                    if (!sets->holds(i, c)) ++t.missing[i];
                break;
            default:
                break;
        }
    }
    return t;
}

// The language whose set lacks the fewest of the Han characters: preferred
// among equals, else the first of kHanLanguages. With only_one, unknown
// unless one lacks fewer than every other.
CjkLanguage fewest_missing(const Tally& t, CjkLanguage preferred, bool only_one) {
    const std::size_t fewest = *std::min_element(std::begin(t.missing), std::end(t.missing));
    const auto at_fewest =
        static_cast<std::size_t>(std::count(std::begin(t.missing), std::end(t.missing), fewest));
    if (only_one && at_fewest > 1) return CjkLanguage::unknown;
    CjkLanguage first = CjkLanguage::unknown;
    for (std::size_t i = 0; i < kHanLanguageCount; ++i) {
        if (t.missing[i] != fewest) continue;
        if (kHanLanguages[i] == preferred) return preferred;
        if (first == CjkLanguage::unknown) first = kHanLanguages[i];
    }
    return first;
}

}  // namespace

CjkLanguage language_told_by(std::string_view text) {
    const Tally t = tally(text);
    if (t.kana > 0 || t.hangul > 0)
        return t.kana >= t.hangul ? CjkLanguage::japanese : CjkLanguage::korean;
    if (t.bopomofo > 0) return CjkLanguage::traditional_chinese;
    if (t.han == 0) return CjkLanguage::unknown;
    return fewest_missing(t, CjkLanguage::unknown, true);
}

void LanguageVotes::add(CjkLanguage told) {
    if (told == CjkLanguage::unknown) return;
    const auto i = static_cast<std::size_t>(told);
    if (votes_[i]++ == 0) order_[i] = ++told_;
}

CjkContext LanguageVotes::winner() const {
    std::size_t best = 0;
    for (std::size_t i = 1; i < 5; ++i)
        if (votes_[i] > votes_[best] ||
            (votes_[i] == votes_[best] && votes_[i] > 0 && order_[i] < order_[best]))
            best = i;
    return {static_cast<CjkLanguage>(best)};
}

CjkLanguage han_language(std::string_view text, const CjkContext& context) {
    return fewest_missing(tally(text), context.language, false);
}

std::vector<LanguageRun> cjk_runs(std::string_view text, const CjkContext& context) {
    std::vector<LanguageRun> runs;
    if (!may_hold_cjk(text)) return runs;
    // Where the text's kana, hangul and bopomofo are: Han takes the
    // language of the nearest.
    struct Mark {
        std::size_t at;
        CjkLanguage language;
    };
    std::vector<Mark> marks;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        switch (kind_of(decode(text, at, &length))) {
            case Kind::kana:
                marks.push_back({at, CjkLanguage::japanese});
                break;
            case Kind::hangul:
                marks.push_back({at, CjkLanguage::korean});
                break;
            case Kind::bopomofo:
                marks.push_back({at, CjkLanguage::traditional_chinese});
                break;
            default:
                break;
        }
    }
    CjkLanguage lone_han = CjkLanguage::unknown;  // found when first needed
    auto han_at = [&](std::size_t at) {
        if (!marks.empty()) {
            auto after = std::lower_bound(marks.begin(), marks.end(), at,
                                          [](const Mark& m, std::size_t a) { return m.at < a; });
            if (after == marks.end()) return marks.back().language;
            if (after == marks.begin()) return after->language;
            auto before = after - 1;
            return at - before->at <= after->at - at ? before->language : after->language;
        }
        if (lone_han == CjkLanguage::unknown) lone_han = han_language(text, context);
        return lone_han;
    };
    auto add = [&](std::size_t start, std::size_t end, CjkLanguage language) {
        if (!runs.empty() && runs.back().end == start && runs.back().language == language)
            runs.back().end = end;
        else
            runs.push_back({start, end, language});
    };
    // A stretch of CJK characters; punctuation before its first letter
    // waits for that letter's language.
    bool open = false;
    std::size_t waiting = std::string_view::npos;  // where neutral characters began
    CjkLanguage current = CjkLanguage::unknown;
    auto close = [&](std::size_t end) {
        if (waiting != std::string_view::npos)
            add(waiting, end, current != CjkLanguage::unknown ? current : han_at(waiting));
        waiting = std::string_view::npos;
        open = false;
        current = CjkLanguage::unknown;
    };
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        const Kind kind = kind_of(decode(text, at, &length));
        CjkLanguage language = CjkLanguage::unknown;
        switch (kind) {
            case Kind::other:
                if (open) close(at);
                continue;
            case Kind::joiner:
            case Kind::neutral:
                if (kind == Kind::joiner && !open) continue;
                open = true;
                if (current != CjkLanguage::unknown) {
                    add(at, at + length, current);
                } else if (waiting == std::string_view::npos) {
                    waiting = at;
                }
                continue;
            case Kind::kana:
                language = CjkLanguage::japanese;
                break;
            case Kind::hangul:
                language = CjkLanguage::korean;
                break;
            case Kind::bopomofo:
                language = CjkLanguage::traditional_chinese;
                break;
            case Kind::han:
                language = han_at(at);
                break;
        }
        open = true;
        if (waiting != std::string_view::npos) {
            add(waiting, at, language);
            waiting = std::string_view::npos;
        }
        current = language;
        add(at, at + length, language);
    }
    if (open) close(text.size());
    return runs;
}

const char* language_tag(CjkLanguage language) {
    switch (language) {
        case CjkLanguage::japanese:
            return "ja";
        case CjkLanguage::korean:
            return "ko";
        case CjkLanguage::traditional_chinese:
            return "zh-tw";
        case CjkLanguage::simplified_chinese:
        case CjkLanguage::unknown:
            break;
    }
    return "zh-cn";
}

const char* noto_cjk_family(CjkLanguage language) {
    switch (language) {
        case CjkLanguage::japanese:
            return "Noto Sans CJK JP";
        case CjkLanguage::korean:
            return "Noto Sans CJK KR";
        case CjkLanguage::traditional_chinese:
            return "Noto Sans CJK TC";
        case CjkLanguage::simplified_chinese:
        case CjkLanguage::unknown:
            break;
    }
    return "Noto Sans CJK SC";
}

}  // namespace pv::render
