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

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pv::render {

struct GObjectUnref {
    void operator()(void* object) const;
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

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
    LayoutPtr layout(const std::string& text, const TextStyle& style, double width_pt) const;
    // Centred lines (headings, system events).
    LayoutPtr centred_layout(const std::string& text, const TextStyle& style,
                             double width_pt) const;

    // Draws lines [first_line, end_line) of the layout with the top of
    // first_line at (x, y), in the current source colour of cr. With
    // box_width, a right-to-left line ends at x + box_width rather than at the
    // layout's wrapping width (a bubble narrower than the widest possible).
    void draw_lines(cairo_t* cr, PangoLayout* layout, int first_line, int end_line, double x,
                    double y, double box_width = -1);
    void draw(cairo_t* cr, PangoLayout* layout, double x, double y);

  private:
    bool is_emoji_font(PangoFont* font);
    void paint_emoji_run(cairo_t* cr, PangoGlyphItem* run, double x, double baseline_y);

    PangoFontMap* font_map_ = nullptr;
    PangoContext* context_ = nullptr;
    std::map<PangoFont*, bool> emoji_fonts_;
    std::map<std::string, SurfacePtr> emoji_images_;
};

// Line metrics of a laid-out text, in points.
struct LineBox {
    double top = 0;
    double height = 0;
};
std::vector<LineBox> line_boxes(PangoLayout* layout);
double layout_width_pt(PangoLayout* layout);
double layout_height_pt(PangoLayout* layout);

}  // namespace pv::render
