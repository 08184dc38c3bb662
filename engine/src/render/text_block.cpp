#include "render/text_block.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <limits>

namespace pv::render {
namespace {

constexpr std::size_t kLongestPieceBytes = 16 * TextBlock::kPieceBytes;

// A stretch of whole paragraphs that pango gives one base direction.
struct DirectionRun {
    std::size_t start = 0;
    std::size_t end = 0;  // before the last paragraph's delimiter
    PangoDirection direction = PANGO_DIRECTION_NEUTRAL;
};

// pango's layouts choose a paragraph's direction with this function, which
// pango marks deprecated for callers of its own; only it gives the same
// answer.
PangoDirection first_strong_direction(const char* text, int length) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return pango_find_base_dir(text, length);
#pragma GCC diagnostic pop
}

// The paragraphs as pango splits them, with the direction pango's automatic
// choice gives each: its first strong character, else that of the paragraph
// before, and for neutral paragraphs at the start the first strong
// character of the whole text, else the context's own.
std::vector<DirectionRun> direction_runs(const std::string& text, PangoDirection fallback) {
    std::vector<DirectionRun> runs;
    const char* data = text.data();
    const int length = static_cast<int>(text.size());
    PangoDirection previous = first_strong_direction(data, length);
    if (previous == PANGO_DIRECTION_NEUTRAL) previous = fallback;
    int start = 0;
    while (true) {
        int delimiter = 0;
        int next = 0;
        pango_find_paragraph_boundary(data + start, length - start, &delimiter, &next);
        PangoDirection direction = first_strong_direction(data + start, delimiter);
        if (direction == PANGO_DIRECTION_NEUTRAL)
            direction = previous;
        else
            previous = direction;
        const std::size_t end = static_cast<std::size_t>(start + delimiter);
        if (!runs.empty() && runs.back().direction == direction)
            runs.back().end = end;
        else
            runs.push_back({static_cast<std::size_t>(start), end, direction});
        if (start + delimiter >= length) break;
        start += next;
    }
    return runs;
}

// Where a piece may end.
struct Cut {
    std::size_t at = 0;
    bool inside_cluster = false;  // a cluster too long to keep whole
};

// Grapheme cluster boundaries of a UTF-8 text, by ICU, in byte offsets.
class GraphemeBoundaries {
  public:
    explicit GraphemeBoundaries(const std::string& text) : bytes_(text) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_SUCCESS(status)) breaks_ = ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status);
        if (U_SUCCESS(status)) ubrk_setUText(breaks_, text_, &status);
        ok_ = U_SUCCESS(status);
    }
    ~GraphemeBoundaries() {
        if (breaks_) ubrk_close(breaks_);
        if (text_) utext_close(text_);
    }
    GraphemeBoundaries(const GraphemeBoundaries&) = delete;
    GraphemeBoundaries& operator=(const GraphemeBoundaries&) = delete;

    // The first cluster boundary at or after offset (at most end). A
    // cluster reaching more than kPieceBytes past offset is cut at offset,
    // between two of its characters: real text has a few marks on a
    // character (Unicode's stream-safe form allows 30), and HarfBuzz's
    // placing of marks grows with the square of their number.
    Cut at_or_after(std::size_t offset, std::size_t end) {
        if (offset >= end) return {end, false};
        std::size_t boundary = end;
        if (ok_ && offset <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
            const auto at = static_cast<int32_t>(offset);
            int32_t next = ubrk_isBoundary(breaks_, at) ? at : ubrk_following(breaks_, at);
            if (next != UBRK_DONE) boundary = std::min(end, static_cast<std::size_t>(next));
        }
        if (boundary - offset <= TextBlock::kPieceBytes) return {boundary, false};
        std::size_t character = offset;
        while (character > 0 && (static_cast<unsigned char>(bytes_[character]) & 0xC0) == 0x80)
            --character;
        return {character, true};
    }

  private:
    const std::string& bytes_;
    UText* text_ = nullptr;
    UBreakIterator* breaks_ = nullptr;
    bool ok_ = false;
};

}  // namespace

LayoutPtr TextPainter::piece_layout(const TextBlock& block, int piece) {
    const TextBlock::Piece& p = block.pieces_[static_cast<std::size_t>(piece)];
    return make_layout(block.text_.data() + p.start, p.end - p.start, block.style_,
                       block.wrap_width_, block.centred_,
                       p.whole ? PANGO_DIRECTION_NEUTRAL : p.direction, block.cjk_context_);
}

std::size_t TextPainter::add_lines(TextBlock& block, int piece, PangoLayout* layout,
                                   bool drop_last) {
    const std::size_t offset = block.pieces_[static_cast<std::size_t>(piece)].start;
    const std::size_t first = block.lines_.size();
    int index = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        BlockLine l;
        l.start = offset + static_cast<std::size_t>(line->start_index);
        l.length = static_cast<std::size_t>(line->length);
        l.piece = piece;
        l.index = index++;
        l.x = static_cast<double>(logical.x) / PANGO_SCALE;
        l.width = static_cast<double>(logical.width) / PANGO_SCALE;
        l.height = static_cast<double>(logical.height) / PANGO_SCALE;
        l.rtl = line->resolved_dir == PANGO_DIRECTION_RTL;
        block.lines_.push_back(l);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    if (!drop_last || block.lines_.size() - first < 2)
        return block.pieces_[static_cast<std::size_t>(piece)].end;
    const std::size_t dropped = block.lines_.back().start;
    block.lines_.pop_back();
    return dropped;
}

TextBlock TextPainter::block(const std::string& text, const TextStyle& style, double width_pt,
                             bool centred) {
    TextBlock b;
    b.text_ = drawable_text(text);
    b.style_ = style;
    b.wrap_width_ = width_pt;
    b.centred_ = centred;
    b.cjk_context_ = cjk_context_;
    const std::size_t size = b.text_.size();
    if (size <= TextBlock::kPieceBytes) {
        b.pieces_.push_back({0, size, true, PANGO_DIRECTION_NEUTRAL});
        b.live_ = piece_layout(b, 0);
        b.live_piece_ = 0;
        add_lines(b, 0, b.live_.get(), false);
        b.width_ = layout_width_pt(b.live_.get());
        b.height_ = layout_height_pt(b.live_.get());
        return b;
    }

    GraphemeBoundaries graphemes(b.text_);
    for (const DirectionRun& run : direction_runs(b.text_, pango_context_get_base_dir(context_))) {
        std::size_t at = run.start;
        do {
            // A piece that comes out as a single line (one grapheme of many
            // combining marks, characters that take no room) says nothing of
            // where its line ends: it is laid out again twice as long, up to
            // a bound past which the line is simply ended at the cut.
            std::size_t budget = TextBlock::kPieceBytes;
            std::size_t cut = run.end;
            const int piece = static_cast<int>(b.pieces_.size());
            b.pieces_.push_back({at, cut, false, run.direction});
            LayoutPtr layout;
            while (true) {
                Cut c{run.end, false};
                if (run.end - at > budget) c = graphemes.at_or_after(at + budget, run.end);
                cut = c.at;
                b.pieces_.back().end = cut;
                layout = piece_layout(b, piece);
                if (cut == run.end || c.inside_cluster ||
                    pango_layout_get_line_count(layout.get()) > 1 || budget >= kLongestPieceBytes)
                    break;
                budget *= 2;
            }
            // Everything up to the last line is what a layout of the whole
            // text has; the last line starts the next piece, unless it is
            // the only one (a piece of characters that take no room).
            at = add_lines(b, piece, layout.get(), cut < run.end);
        } while (at < run.end);
    }
    double left = 0;
    double right = 0;
    for (std::size_t i = 0; i < b.lines_.size(); ++i) {
        const BlockLine& l = b.lines_[i];
        left = i == 0 ? l.x : std::min(left, l.x);
        right = i == 0 ? l.x + l.width : std::max(right, l.x + l.width);
        b.height_ += l.height;
    }
    b.width_ = right - left;
    return b;
}

void TextPainter::draw_block(cairo_t* cr, TextBlock& block, int first_line, int end_line, double x,
                             double y, double box_width) {
    end_line = std::min(end_line, block.line_count());
    int i = std::max(0, first_line);
    while (i < end_line) {
        const int piece = block.lines_[static_cast<std::size_t>(i)].piece;
        int j = i;
        double height = 0;
        while (j < end_line && block.lines_[static_cast<std::size_t>(j)].piece == piece) {
            height += block.lines_[static_cast<std::size_t>(j)].height;
            ++j;
        }
        if (block.live_piece_ != piece) {
            block.cursor_ = LineCursor();
            block.live_ = piece_layout(block, piece);
            block.live_piece_ = piece;
        }
        draw_layout_lines(cr, block.live_.get(), block.cursor_,
                          block.lines_[static_cast<std::size_t>(i)].index,
                          block.lines_[static_cast<std::size_t>(j - 1)].index + 1, x, y, box_width);
        y += height;
        i = j;
    }
}

}  // namespace pv::render
