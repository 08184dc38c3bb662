// An XML file's bytes made UTF-8 in the encoding its mark or declaration
// names, the same wherever the read pieces cut it.
#include "android/xml_text_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace pv::engine::android {
namespace {

using namespace std::string_literals;

struct Decoded {
    std::string text;
    std::uint64_t replaced = 0;
};

// The input in pieces of `piece` bytes (0: one piece).
Decoded decoded(const std::string& input, std::size_t piece) {
    XmlTextDecoder decoder;
    Decoded out;
    const std::size_t step = piece ? piece : input.size() + 1;
    for (std::size_t at = 0; at < input.size(); at += step) {
        out.text.append(decoder.decode(std::string_view(input).substr(at, step), false));
    }
    out.text.append(decoder.decode({}, true));
    out.replaced = decoder.replaced_characters();
    return out;
}

TEST(XmlTextDecoder, decodes_by_mark_or_declaration_at_every_cut) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"";
    struct Case {
        const char* label;
        std::string input;
        std::string expected;
        std::uint64_t replaced;
    };
    const Case cases[] = {
        {"UTF-8 passes as it is", decl + "UTF-8\"?><a b=\"\xC3\xA9\xFF\"/>",
         decl + "UTF-8\"?><a b=\"\xC3\xA9\xFF\"/>", 0},
        {"no declaration", "<a>\xE9</a>", "<a>\xE9</a>", 0},
        {"Latin-1", decl + "ISO-8859-1\"?><a>\xE9\xFF</a>",
         decl + "ISO-8859-1\"?><a>\xC3\xA9\xC3\xBF</a>", 0},
        {"windows-1252, an undefined byte", decl + "cp1252\"?><a>\x80\x81!</a>",
         decl + "cp1252\"?><a>\xE2\x82\xAC\xEF\xBF\xBD!</a>", 1},
        {"EUC-JP, a cut character at the end", decl + "EUC-JP\"?><a>\xC6\xFC\xCB</a>"s + "\xDC",
         decl + "EUC-JP\"?><a>\xE6\x97\xA5\xEF\xBF\xBD</a>\xEF\xBF\xBD", 2},
        {"UTF-16BE, no mark", "\0<\0a\0>\0\xE9\xD8\x3D\xDE\0\0<\0/\0a\0>"s,
         "<a>\xC3\xA9\xF0\x9F\x98\x80</a>", 0},
        {"UTF-16LE, mark, odd last byte", "\xFF\xFE<\0a\0>\0x"s, "<a>\xEF\xBF\xBD", 1},
        {"UTF-32BE, mark", "\0\0\xFE\xFF\0\0\0<\0\0\0a\0\0\0>"s, "<a>", 0},
        {"ks_c_5601-1987, through ICU, a bad byte", decl + "ks_c_5601-1987\"?><a>\xB0\xA1\xB0 </a>",
         decl + "ks_c_5601-1987\"?><a>\xEA\xB0\x80\xEF\xBF\xBD </a>", 1},
        {"x-mac-roman, through ICU", decl + "x-mac-roman\"?><a>\x8E</a>",
         decl + "x-mac-roman\"?><a>\xC3\xA9</a>", 0},
        {"EBCDIC name on ASCII bytes", decl + "IBM037\"?><a/>", decl + "IBM037\"?><a/>", 0},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {0, 1, 2, 3, 5, 7}) {
            const Decoded d = decoded(c.input, piece);
            EXPECT_EQ(d.text, c.expected) << c.label << ", pieces of " << piece;
            EXPECT_EQ(d.replaced, c.replaced) << c.label << ", pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace pv::engine::android
