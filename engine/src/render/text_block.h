// A text laid out for the PDF a line at a time, in pieces pango can break
// cheaply.
//
// pango's line breaking costs far more than linear in a paragraph with no
// break opportunity (a 64 KiB word takes seconds, 256 KiB minutes), and past
// a few hundred KiB a paragraph's width in pango units overflows an int, so
// it comes out as one line running off the page. A text longer than
// kPieceBytes is therefore laid out a piece at a time: each
// piece but the last ends on a grapheme boundary, its last line (the one the
// cut may have changed) is dropped and laid out again at the head of the next
// piece, and every piece keeps the base direction pango gives its paragraph.
// The lines are the ones a single layout of the whole text would have, each
// drawn from the text's own characters, so the PDF's text reads back whole.
//
// Only one piece's layout is held at a time: a long text costs its lines'
// metrics, not a layout of all of it.
#pragma once

#include <pango/pangocairo.h>

#include <cstddef>
#include <string>
#include <vector>

#include "render/text_painter.h"

namespace pv::render {

// One line of a TextBlock, in points; start and length are byte offsets
// into the block's text.
struct BlockLine {
    std::size_t start = 0;
    std::size_t length = 0;
    int piece = 0;
    int index = 0;  // the line within its piece's layout
    double x = 0;   // offset of the line in the wrapping width
    double width = 0;
    double height = 0;
    bool rtl = false;
};

class TextBlock {
  public:
    // Texts up to this many bytes are one layout, as pango makes it; longer
    // ones are laid out in pieces of about this size. Big enough that the
    // line laid out twice at each cut costs little, small enough that
    // breaking a piece with no break opportunity stays cheap.
    static constexpr std::size_t kPieceBytes = 1024;

    TextBlock() = default;
    TextBlock(TextBlock&&) = default;
    TextBlock& operator=(TextBlock&&) = default;

    const std::string& text() const { return text_; }
    const std::vector<BlockLine>& lines() const { return lines_; }
    int line_count() const { return static_cast<int>(lines_.size()); }
    int piece_count() const { return static_cast<int>(pieces_.size()); }
    double width_pt() const { return width_; }
    double height_pt() const { return height_; }
    // Lets go of the layout of the piece last drawn or laid out; its lines
    // stay, and drawing lays the piece out again.
    void drop_layout() {
        cursor_ = LineCursor();
        live_.reset();
        live_piece_ = -1;
    }

  private:
    friend class TextPainter;

    struct Piece {
        std::size_t start = 0;
        std::size_t end = 0;
        // The paragraph's own direction found by pango (a text laid out
        // whole), or the direction it resolved to, given to every piece.
        bool whole = true;
        PangoDirection direction = PANGO_DIRECTION_NEUTRAL;
    };

    std::string text_;
    TextStyle style_;
    double wrap_width_ = 0;
    bool centred_ = false;
    CjkContext cjk_context_;  // the painter's when it was made
    std::vector<Piece> pieces_;
    std::vector<BlockLine> lines_;
    double width_ = 0;
    double height_ = 0;

    // The layout of the piece being drawn and how far its lines have been
    // walked, so a text drawn page by page is walked once.
    int live_piece_ = -1;
    LayoutPtr live_;
    LineCursor cursor_;
};

}  // namespace pv::render
