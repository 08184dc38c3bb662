// Pango layouts for the PDF, and the drawing of them with sharp emoji.
//
// cairo 1.16 embeds colour emoji glyphs as small bitmaps that print blurred.
// Runs that the colour-emoji font shapes are therefore rasterised once at
// eight times their size into an image that is cached and painted scaled
// down; every other run is drawn as real glyphs, which keeps the text
// searchable. The font list never names the emoji font: fontconfig's
// fallback finds it for emoji only, while digits and spaces stay in Noto Sans.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "render/run_language.h"

namespace pv::render {

class TextBlock;

struct GObjectUnref {
    void operator()(void* object) const;
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Where a walk over a layout's lines has got to: drawing a text page by page
// goes on from here rather than walking its lines again from the first.
class LineCursor {
  public:
    LineCursor() = default;
    ~LineCursor();
    LineCursor(LineCursor&& other) noexcept;
    LineCursor& operator=(LineCursor&& other) noexcept;

  private:
    friend class TextPainter;
    PangoLayout* layout_ = nullptr;
    PangoLayoutIter* iter_ = nullptr;
    int line_ = 0;        // the line iter_ stands on
    bool ended_ = false;  // iter_ has gone past the last line
};

// What the painter has done, kept so tests can tell that the work stays in
// proportion to the text.
struct PaintWork {
    std::uint64_t lines_drawn = 0;
    // Lines walked over, not drawn, to reach the first line of a draw.
    std::uint64_t lines_walked_past = 0;
    // The longest text given to pango in one layout, in bytes.
    std::size_t longest_layout_bytes = 0;
};

enum class FontWeight { Regular, Bold };

struct TextStyle {
    double size_pt = 10.5;
    FontWeight weight = FontWeight::Regular;
    bool italic = false;
};

class TextPainter {
  public:
    TextPainter();
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    // A layout wrapped at width_pt (points), aligned at the start of each
    // paragraph's own direction, so Arabic and Hebrew paragraphs sit right.
    // For short texts (labels, headings); a text of any length goes into a
    // TextBlock.
    LayoutPtr layout(const std::string& text, const TextStyle& style, double width_pt);
    // Centred lines (headings).
    LayoutPtr centred_layout(const std::string& text, const TextStyle& style, double width_pt);
    void draw(cairo_t* cr, PangoLayout* layout, double x, double y);
    // The text when it fits on one line width_pt wide, else as much of its
    // start as fits followed by an ellipsis ("Jane Alexandra Longn\u2026").
    // Only the first kFitBytes of the text reach pango, so a name of any
    // length costs the same; answers are kept per text, style and width.
    std::string fitted_text(const std::string& text, const TextStyle& style, double width_pt);
    static constexpr std::size_t kFitBytes = 4096;

    // Any text, wrapped as layout() wraps it (centred when asked).
    TextBlock block(const std::string& text, const TextStyle& style, double width_pt,
                    bool centred = false);
    // Draws lines [first_line, end_line) of the block with the top of
    // first_line at (x, y), in the current source colour of cr. With
    // box_width, a right-to-left line ends at x + box_width rather than at the
    // wrapping width (a bubble narrower than the widest possible). Drawing
    // goes on where the last call on the block ended.
    void draw_block(cairo_t* cr, TextBlock& block, int first_line, int end_line, double x, double y,
                    double box_width = -1);

    const PaintWork& work() const { return work_; }

    // The language Han characters with no kana or hangul beside them take
    // in what is laid out from now on: the conversation's (run_language.h).
    void set_cjk_context(const CjkContext& context) { cjk_context_ = context; }
    const CjkContext& cjk_context() const { return cjk_context_; }

  private:
    // A layout of text[0, length); a direction other than NEUTRAL is the
    // paragraph direction given to every paragraph instead of finding it.
    LayoutPtr make_layout(const char* text, std::size_t length, const TextStyle& style,
                          double width_pt, bool centred, PangoDirection direction,
                          const CjkContext& cjk_context);
    LayoutPtr piece_layout(const TextBlock& block, int piece);
    // Appends the lines of a piece's layout to the block; with drop_last
    // the last one is left out (when there are two or more). Gives where the
    // next piece starts: the left-out line, else the piece's end.
    std::size_t add_lines(TextBlock& block, int piece, PangoLayout* layout, bool drop_last);
    void draw_layout_lines(cairo_t* cr, PangoLayout* layout, LineCursor& cursor, int first_line,
                           int end_line, double x, double y, double box_width);
    // The font of a style, made once: parsing the family list is not free
    // and every line of the PDF asks for one of a handful of styles.
    const PangoFontDescription* font_of(const TextStyle& style);
    bool is_emoji_font(PangoFont* font);
    void paint_emoji_run(cairo_t* cr, PangoGlyphItem* run, double x, double baseline_y);

    PangoFontMap* font_map_ = nullptr;
    PangoContext* context_ = nullptr;
    // The same settings with a fixed base direction, for the pieces of a
    // long text, each of which keeps the direction pango gives its paragraph.
    PangoContext* ltr_context_ = nullptr;
    PangoContext* rtl_context_ = nullptr;
    PaintWork work_;
    CjkContext cjk_context_;
    std::map<PangoFont*, bool> emoji_fonts_;
    std::map<std::string, SurfacePtr> emoji_images_;
    std::map<std::tuple<double, FontWeight, bool>, PangoFontDescription*> fonts_;
    std::map<std::tuple<std::string, double, FontWeight, bool, double, CjkContext>, std::string>
        fitted_;
};

// The text pango is given for a source text: valid UTF-8 with no NUL and
// no noncharacter (each shown as U+FFFD).
std::string drawable_text(const std::string& text);

double layout_width_pt(PangoLayout* layout);
double layout_height_pt(PangoLayout* layout);

}  // namespace pv::render
