// Long texts are laid out in pieces; the lines must be the ones pango makes
// of the whole text, in every script and direction.
#include "render/text_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/text_painter.h"

namespace pv::engine {
namespace {

using render::BlockLine;
using render::TextBlock;
using render::TextPainter;
using render::TextStyle;

constexpr double kWidth = 380;  // a bubble's text width, in points

std::string repeat(const std::string& unit, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
}

// The lines of one pango layout of the whole text, as a TextBlock reports them.
std::vector<BlockLine> whole_layout_lines(TextPainter& painter, const std::string& text,
                                          const TextStyle& style, bool centred) {
    render::LayoutPtr layout =
        centred ? painter.centred_layout(text, style, kWidth) : painter.layout(text, style, kWidth);
    std::vector<BlockLine> lines;
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        BlockLine l;
        l.start = static_cast<std::size_t>(line->start_index);
        l.length = static_cast<std::size_t>(line->length);
        l.x = static_cast<double>(logical.x) / PANGO_SCALE;
        l.width = static_cast<double>(logical.width) / PANGO_SCALE;
        l.height = static_cast<double>(logical.height) / PANGO_SCALE;
        l.rtl = line->resolved_dir == PANGO_DIRECTION_RTL;
        lines.push_back(l);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return lines;
}

TEST(TextBlock, long_texts_break_into_the_lines_of_one_whole_layout) {
    const std::string arabic =
        "\u0645\u0631\u062d\u0628\u0627 \u0643\u064a\u0641 \u062d\u0627\u0644\u0643 "
        "\u0627\u0644\u064a\u0648\u0645\u061f 123 ";
    const std::string hebrew =
        "\u05e9\u05dc\u05d5\u05dd \u05de\u05d4 \u05e9\u05dc\u05d5\u05de\u05da? ";
    const std::string cjk =
        "\u4f60\u597d\uff0c\u6211\u4eec\u660e\u5929\u89c1\u3002\u65e5\u672c"
        "\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3002";
    struct Case {
        const char* name;
        std::string text;
        bool centred = false;
    } cases[] = {
        {"prose", repeat("See you at the usual place at 7, then dinner. ", 6000)},
        {"one unbroken word", repeat("abcdefghij\u00e9\u00e8\u00e00123456789", 6000)},
        {"arabic", repeat(arabic, 6000)},
        {"hebrew with english and numbers", repeat(hebrew + "call me at 555-0100 ", 5000)},
        {"chinese and japanese", repeat(cjk, 6000)},
        {"thai", repeat("\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a"
                        "\u0e27\u0e31\u0e19\u0e19\u0e35\u0e49\u0e2d\u0e32\u0e01\u0e32\u0e28"
                        "\u0e14\u0e35",
                        4000)},
        {"emoji, flags and families",
         repeat("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F468\u200D\U0001F469\u200D"
                "\U0001F467\U0001F44D\U0001F3FD",
                3000)},
        {"decomposed accents", repeat("e\u0301a\u0300o\u0302", 3000)},
        // 400 marks on one letter, across the place the first piece would
        // be cut: the piece runs on to the end of the cluster.
        {"a long cluster across a cut", repeat("tail words ", 880) + "a" + repeat("\u0301", 400) +
                                            " " + repeat("tail words ", 1500)},
        // Paragraphs of both directions, some longer than a piece, and
        // neutral ones that take the direction of the one before, or at the
        // start that of the first strong character of the whole text.
        {"paragraphs of both directions",
         "12345\n" + repeat(arabic, 2500) + "\n42\n" + repeat("Hello there. ", 1500) + "\n\n" +
             repeat(hebrew, 300) + "\n" + repeat("!? ", 1500) + "\n" + repeat(cjk, 2000) + "\n"},
        {"many short lines", repeat("ok\n" + hebrew + "\n", 3000)},
        {"centred", repeat("A long notice about the group. ", 3000), true},
    };
    TextPainter painter;
    const TextStyle style;
    for (const Case& c : cases) {
        TextBlock block = painter.block(c.text, style, kWidth, c.centred);
        ASSERT_GT(block.piece_count(), 1) << c.name;
        std::vector<BlockLine> expected = whole_layout_lines(painter, c.text, style, c.centred);
        ASSERT_EQ(block.lines().size(), expected.size()) << c.name;
        double height = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const BlockLine& got = block.lines()[i];
            const BlockLine& want = expected[i];
            EXPECT_EQ(got.start, want.start) << c.name << " line " << i;
            EXPECT_EQ(got.length, want.length) << c.name << " line " << i;
            EXPECT_EQ(got.rtl, want.rtl) << c.name << " line " << i;
            EXPECT_NEAR(got.x, want.x, 0.01) << c.name << " line " << i;
            EXPECT_NEAR(got.width, want.width, 0.01) << c.name << " line " << i;
            EXPECT_NEAR(got.height, want.height, 0.01) << c.name << " line " << i;
            height += want.height;
        }
        render::LayoutPtr whole = c.centred ? painter.centred_layout(c.text, style, kWidth)
                                            : painter.layout(c.text, style, kWidth);
        EXPECT_NEAR(block.width_pt(), render::layout_width_pt(whole.get()), 0.01) << c.name;
        EXPECT_NEAR(block.height_pt(), height, 0.05) << c.name;
    }
}

TEST(TextBlock, a_cluster_of_thousands_of_marks_is_cut_between_its_characters) {
    // Far past anything a script needs: HarfBuzz places marks in time that
    // grows with the square of their number, so such a cluster is laid out
    // a piece at a time like any other long text, cut between characters.
    const std::string text = "a" + repeat("\u0301", 60000) + " and the rest";
    TextPainter painter;
    TextBlock block = painter.block(text, TextStyle{}, kWidth);
    EXPECT_GT(block.piece_count(), 50);
    EXPECT_LE(painter.work().longest_layout_bytes, 2 * TextBlock::kPieceBytes + 4);
    std::size_t at = 0;
    for (const BlockLine& line : block.lines()) {
        ASSERT_EQ(line.start, at);
        ASSERT_NE(static_cast<unsigned char>(text[line.start]) & 0xC0, 0x80u) << line.start;
        at = line.start + line.length;
    }
    EXPECT_EQ(at, text.size());
}

}  // namespace
}  // namespace pv::engine
