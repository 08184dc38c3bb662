#include "render/text_painter.h"

#include <glib-object.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace pv::render {
namespace {

// Latin first, then the scripts a conversation is likely to hold. The
// colour-emoji font is deliberately absent (see the header).
constexpr const char* kFontFamilies =
    "Noto Sans,Noto Naskh Arabic,Noto Sans Hebrew,Noto Sans CJK SC,Noto Sans Devanagari,"
    "Noto Sans Thai,Noto Sans Symbols,Noto Sans Symbols2";

constexpr double kEmojiOversample = 8.0;

PangoFontDescription* describe(const TextStyle& style) {
    PangoFontDescription* desc = pango_font_description_from_string(kFontFamilies);
    pango_font_description_set_size(desc,
                                    static_cast<int>(std::lround(style.size_pt * PANGO_SCALE)));
    pango_font_description_set_weight(
        desc, style.weight == FontWeight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
}

std::string emoji_key(PangoFont* font, PangoGlyphString* glyphs) {
    std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(font));
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& g = glyphs->glyphs[i];
        key += ':' + std::to_string(g.glyph) + ',' + std::to_string(g.geometry.width) + ',' +
               std::to_string(g.geometry.x_offset) + ',' + std::to_string(g.geometry.y_offset);
    }
    return key;
}

}  // namespace

void GObjectUnref::operator()(void* object) const {
    if (object) g_object_unref(object);
}

TextPainter::TextPainter() {
    font_map_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(font_map_);
    // One point per unit, and no hinting: what is measured is exactly what
    // the PDF draws, whatever the viewer's zoom.
    pango_cairo_context_set_resolution(context_, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
}

TextPainter::~TextPainter() {
    emoji_images_.clear();
    for (auto& [font, emoji] : emoji_fonts_) g_object_unref(font);
    g_object_unref(context_);
    g_object_unref(font_map_);
}

LayoutPtr TextPainter::layout(const std::string& text, const TextStyle& style,
                              double width_pt) const {
    LayoutPtr layout(pango_layout_new(context_));
    PangoFontDescription* desc = describe(style);
    pango_layout_set_font_description(layout.get(), desc);
    pango_font_description_free(desc);
    pango_layout_set_width(layout.get(), static_cast<int>(width_pt * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_auto_dir(layout.get(), TRUE);
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
    // Invalid UTF-8 would make pango refuse the whole text; the model is
    // valid UTF-8, but a layout must never silently come out empty.
    // A NUL would end the text early for pango; it is shown as U+FFFD.
    std::string cleaned;
    const std::string* source = &text;
    if (text.find('\0') != std::string::npos) {
        for (char c : text) cleaned += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
        source = &cleaned;
    }
    const char* end = nullptr;
    if (g_utf8_validate(source->data(), static_cast<gssize>(source->size()), &end)) {
        pango_layout_set_text(layout.get(), source->data(), static_cast<int>(source->size()));
    } else {
        gchar* fixed = g_utf8_make_valid(source->data(), static_cast<gssize>(source->size()));
        pango_layout_set_text(layout.get(), fixed, -1);
        g_free(fixed);
    }
    return layout;
}

LayoutPtr TextPainter::centred_layout(const std::string& text, const TextStyle& style,
                                      double width_pt) const {
    LayoutPtr l = layout(text, style, width_pt);
    pango_layout_set_alignment(l.get(), PANGO_ALIGN_CENTER);
    return l;
}

bool TextPainter::is_emoji_font(PangoFont* font) {
    if (!font) return false;
    auto found = emoji_fonts_.find(font);
    if (found != emoji_fonts_.end()) return found->second;
    PangoFontDescription* desc = pango_font_describe(font);
    const char* family = pango_font_description_get_family(desc);
    bool emoji = family && std::strstr(family, "Emoji") != nullptr;
    pango_font_description_free(desc);
    // Held so the pointer stays the same font for as long as it is a key.
    g_object_ref(font);
    emoji_fonts_.emplace(font, emoji);
    return emoji;
}

void TextPainter::paint_emoji_run(cairo_t* cr, PangoGlyphItem* run, double x, double baseline_y) {
    PangoFont* font = run->item->analysis.font;
    PangoGlyphString* glyphs = run->glyphs;
    PangoRectangle logical;
    pango_glyph_string_extents(glyphs, font, nullptr, &logical);
    double width = static_cast<double>(logical.width) / PANGO_SCALE;
    double ascent = -static_cast<double>(logical.y) / PANGO_SCALE;
    double height = static_cast<double>(logical.height) / PANGO_SCALE;
    if (width <= 0 || height <= 0) return;

    std::string key = emoji_key(font, glyphs);
    auto found = emoji_images_.find(key);
    if (found == emoji_images_.end()) {
        int w = static_cast<int>(std::ceil(width * kEmojiOversample));
        int h = static_cast<int>(std::ceil(height * kEmojiOversample));
        SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        cairo_t* ic = cairo_create(image.get());
        cairo_scale(ic, kEmojiOversample, kEmojiOversample);
        cairo_move_to(ic, 0, ascent);
        pango_cairo_show_glyph_string(ic, font, glyphs);
        cairo_destroy(ic);
        cairo_surface_flush(image.get());
        found = emoji_images_.emplace(key, std::move(image)).first;
    }
    cairo_save(cr);
    cairo_translate(cr, x, baseline_y - ascent);
    cairo_scale(cr, 1.0 / kEmojiOversample, 1.0 / kEmojiOversample);
    cairo_set_source_surface(cr, found->second.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void TextPainter::draw_lines(cairo_t* cr, PangoLayout* layout, int first_line, int end_line,
                             double x, double y, double box_width) {
    const double wrap_width = static_cast<double>(pango_layout_get_width(layout)) / PANGO_SCALE;
    const char* text = pango_layout_get_text(layout);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int line_index = 0;
    double origin_y = 0;
    bool origin_set = false;
    do {
        if (line_index >= end_line) break;
        if (line_index >= first_line) {
            PangoRectangle line_logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &line_logical);
            if (!origin_set) {
                origin_y = static_cast<double>(line_logical.y) / PANGO_SCALE;
                origin_set = true;
            }
            double baseline =
                y + static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE -
                origin_y;
            double line_x = x;
            if (box_width >= 0 && wrap_width > box_width &&
                pango_layout_iter_get_line_readonly(iter)->resolved_dir == PANGO_DIRECTION_RTL)
                line_x -= wrap_width - box_width;
            // Walk the line's runs in visual order, drawing each at its own x.
            PangoLayoutIter* runs = pango_layout_iter_copy(iter);
            do {
                PangoLayoutRun* run = pango_layout_iter_get_run_readonly(runs);
                if (!run) continue;  // the end of the line
                PangoRectangle run_logical;
                pango_layout_iter_get_run_extents(runs, nullptr, &run_logical);
                double run_x = line_x + static_cast<double>(run_logical.x) / PANGO_SCALE;
                if (is_emoji_font(run->item->analysis.font)) {
                    paint_emoji_run(cr, run, run_x, baseline);
                } else {
                    cairo_move_to(cr, run_x, baseline);
                    pango_cairo_show_glyph_item(cr, text, run);
                }
            } while (pango_layout_iter_next_run(runs) &&
                     pango_layout_iter_get_line_readonly(runs) ==
                         pango_layout_iter_get_line_readonly(iter));
            pango_layout_iter_free(runs);
        }
        ++line_index;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
}

void TextPainter::draw(cairo_t* cr, PangoLayout* layout, double x, double y) {
    draw_lines(cr, layout, 0, pango_layout_get_line_count(layout), x, y);
}

std::vector<LineBox> line_boxes(PangoLayout* layout) {
    std::vector<LineBox> boxes;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        boxes.push_back({static_cast<double>(logical.y) / PANGO_SCALE,
                         static_cast<double>(logical.height) / PANGO_SCALE});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return boxes;
}

double layout_width_pt(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

double layout_height_pt(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

}  // namespace pv::render
