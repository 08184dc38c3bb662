#include "render/text_painter.h"

#include <glib-object.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "render/text_block.h"

namespace pv::render {
namespace {

// Latin first, then the scripts a conversation is likely to hold. The
// colour-emoji font is deliberately absent (see the header). CJK text is
// drawn with the face of its language (run_language.h): Simplified Chinese
// is the face of the list itself.
constexpr const char* kFontFamilies =
    "Noto Sans,Noto Naskh Arabic,Noto Sans Hebrew,Noto Sans CJK SC,Noto Sans Devanagari,"
    "Noto Sans Thai,Noto Sans Symbols,Noto Sans Symbols2";

// The font list with the CJK face of a language in place of the Simplified
// Chinese one.
const std::string& font_families(CjkLanguage language) {
    static const std::array<std::string, 5> lists = [] {
        std::array<std::string, 5> out;
        const std::string sc = noto_cjk_family(CjkLanguage::simplified_chinese);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = kFontFamilies;
            out[i].replace(out[i].find(sc), sc.size(),
                           noto_cjk_family(static_cast<CjkLanguage>(i)));
        }
        return out;
    }();
    return lists[static_cast<std::size_t>(language)];
}

// Each CJK run of a layout's text in its language, and drawn with its
// language's face.
void set_cjk_languages(PangoLayout* layout, const char* text, std::size_t length,
                       const CjkContext& context) {
    const std::vector<LanguageRun> runs = cjk_runs(std::string_view(text, length), context);
    if (runs.empty()) return;
    PangoAttrList* list = pango_attr_list_new();
    for (const LanguageRun& run : runs) {
        PangoAttribute* language =
            pango_attr_language_new(pango_language_from_string(language_tag(run.language)));
        language->start_index = static_cast<guint>(run.start);
        language->end_index = static_cast<guint>(run.end);
        pango_attr_list_insert(list, language);
        if (run.language != CjkLanguage::simplified_chinese) {
            PangoAttribute* family = pango_attr_family_new(font_families(run.language).c_str());
            family->start_index = static_cast<guint>(run.start);
            family->end_index = static_cast<guint>(run.end);
            pango_attr_list_insert(list, family);
        }
    }
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
}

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

PangoContext* new_context(PangoFontMap* font_map, PangoDirection direction) {
    PangoContext* context = pango_font_map_create_context(font_map);
    // One point per unit, and no hinting: what is measured is exactly what
    // the PDF draws, whatever the viewer's zoom.
    pango_cairo_context_set_resolution(context, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    if (direction != PANGO_DIRECTION_NEUTRAL) pango_context_set_base_dir(context, direction);
    return context;
}

// Whether the valid UTF-8 sequence at p (of n bytes) is a noncharacter:
// U+FDD0..U+FDEF, or the last two code points of a plane (U+FFFE, U+10FFFF).
bool is_noncharacter(const unsigned char* p, std::size_t n) {
    if (n == 3)
        return p[0] == 0xEF &&
               ((p[1] == 0xB7 && p[2] >= 0x90 && p[2] <= 0xAF) || (p[1] == 0xBF && p[2] >= 0xBE));
    return n == 4 && (p[1] & 0x0F) == 0x0F && p[2] == 0xBF && p[3] >= 0xBE;
}

}  // namespace

std::string drawable_text(const std::string& text) {
    // A NUL would end the text early for pango; it is shown as U+FFFD.
    std::string cleaned;
    const std::string* source = &text;
    if (text.find('\0') != std::string::npos) {
        for (char c : text) cleaned += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
        source = &cleaned;
    }
    // Invalid UTF-8 would make pango refuse the whole text; the model is
    // valid UTF-8, but a layout must never silently come out empty.
    std::string valid;
    if (!g_utf8_validate(source->data(), static_cast<gssize>(source->size()), nullptr)) {
        gchar* fixed = g_utf8_make_valid(source->data(), static_cast<gssize>(source->size()));
        valid = fixed;
        g_free(fixed);
        source = &valid;
    }
    // cairo refuses a text holding a noncharacter (U+FFFF, U+FDD0, ...) and
    // with it the whole PDF; each is shown as U+FFFD.
    const auto* bytes = reinterpret_cast<const unsigned char*>(source->data());
    const std::size_t size = source->size();
    std::size_t at = 0;
    while (at < size && bytes[at] < 0xEF) at += bytes[at] < 0x80 ? 1 : bytes[at] < 0xE0 ? 2 : 3;
    if (at >= size) return *source;
    std::string out(source->data(), at);
    while (at < size) {
        const unsigned char lead = bytes[at];
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (is_noncharacter(bytes + at, n))
            out += "\xEF\xBF\xBD";
        else
            out.append(source->data() + at, n);
        at += n;
    }
    return out;
}

void GObjectUnref::operator()(void* object) const {
    if (object) g_object_unref(object);
}

LineCursor::~LineCursor() {
    if (iter_) pango_layout_iter_free(iter_);
}

LineCursor::LineCursor(LineCursor&& other) noexcept
    : layout_(std::exchange(other.layout_, nullptr)),
      iter_(std::exchange(other.iter_, nullptr)),
      line_(std::exchange(other.line_, 0)),
      ended_(std::exchange(other.ended_, false)) {}

LineCursor& LineCursor::operator=(LineCursor&& other) noexcept {
    if (this != &other) {
        if (iter_) pango_layout_iter_free(iter_);
        layout_ = std::exchange(other.layout_, nullptr);
        iter_ = std::exchange(other.iter_, nullptr);
        line_ = std::exchange(other.line_, 0);
        ended_ = std::exchange(other.ended_, false);
    }
    return *this;
}

TextPainter::TextPainter() {
    font_map_ = pango_cairo_font_map_new();
    context_ = new_context(font_map_, PANGO_DIRECTION_NEUTRAL);
    ltr_context_ = new_context(font_map_, PANGO_DIRECTION_LTR);
    rtl_context_ = new_context(font_map_, PANGO_DIRECTION_RTL);
}

TextPainter::~TextPainter() {
    emoji_images_.clear();
    for (auto& [style, desc] : fonts_) pango_font_description_free(desc);
    for (auto& [font, emoji] : emoji_fonts_) g_object_unref(font);
    g_object_unref(rtl_context_);
    g_object_unref(ltr_context_);
    g_object_unref(context_);
    g_object_unref(font_map_);
}

LayoutPtr TextPainter::make_layout(const char* text, std::size_t length, const TextStyle& style,
                                   double width_pt, bool centred, PangoDirection direction,
                                   const CjkContext& cjk_context) {
    PangoContext* context = direction == PANGO_DIRECTION_LTR   ? ltr_context_
                            : direction == PANGO_DIRECTION_RTL ? rtl_context_
                                                               : context_;
    LayoutPtr layout(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), font_of(style));
    pango_layout_set_width(layout.get(), static_cast<int>(width_pt * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    // Found per paragraph, pango puts a right-to-left paragraph at the right
    // by itself; given, the alignment must say so.
    const bool found = direction == PANGO_DIRECTION_NEUTRAL;
    pango_layout_set_auto_dir(layout.get(), found);
    pango_layout_set_alignment(layout.get(), centred ? PANGO_ALIGN_CENTER
                                             : !found && direction == PANGO_DIRECTION_RTL
                                                 ? PANGO_ALIGN_RIGHT
                                                 : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout.get(), text, static_cast<int>(length));
    set_cjk_languages(layout.get(), text, length, cjk_context);
    work_.longest_layout_bytes = std::max(work_.longest_layout_bytes, length);
    return layout;
}

LayoutPtr TextPainter::layout(const std::string& text, const TextStyle& style, double width_pt) {
    std::string drawable = drawable_text(text);
    return make_layout(drawable.data(), drawable.size(), style, width_pt, false,
                       PANGO_DIRECTION_NEUTRAL, cjk_context_);
}

LayoutPtr TextPainter::centred_layout(const std::string& text, const TextStyle& style,
                                      double width_pt) {
    std::string drawable = drawable_text(text);
    return make_layout(drawable.data(), drawable.size(), style, width_pt, true,
                       PANGO_DIRECTION_NEUTRAL, cjk_context_);
}

std::string TextPainter::fitted_text(const std::string& text, const TextStyle& style,
                                     double width_pt) {
    auto key =
        std::make_tuple(text, style.size_pt, style.weight, style.italic, width_pt, cjk_context_);
    auto found = fitted_.find(key);
    if (found != fitted_.end()) return found->second;
    std::string head = drawable_text(text.substr(0, kFitBytes));
    if (text.size() > kFitBytes)
        while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80)
            head.pop_back();
    LayoutPtr layout = make_layout(head.data(), head.size(), style, width_pt, false,
                                   PANGO_DIRECTION_NEUTRAL, cjk_context_);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    // pango keeps the text and draws an ellipsis over what it leaves out:
    // the run that stands for it says where the kept start ends. A line
    // break ends the name's single line too.
    auto kept = [&](bool* ellipsized) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
        std::size_t keep = line ? static_cast<std::size_t>(line->start_index + line->length) : 0;
        for (GSList* r = line ? line->runs : nullptr; r; r = r->next) {
            const auto* run = static_cast<PangoGlyphItem*>(r->data);
            if (run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) {
                keep = std::min(keep, static_cast<std::size_t>(run->item->offset));
                *ellipsized = true;
            }
        }
        return keep;
    };
    bool cut = pango_layout_get_line_count(layout.get()) > 1 || text.size() > kFitBytes;
    std::size_t keep = kept(&cut);
    if (cut) {
        // The ellipsis pango measured may come from another font than the
        // one the text it is put back into gives it: a little room spare
        // keeps the cut name on its line there.
        pango_layout_set_width(layout.get(), static_cast<int>(width_pt * 0.96 * PANGO_SCALE));
        keep = std::min(keep, kept(&cut));
    }
    std::string fitted = cut ? head.substr(0, keep) + "\u2026" : text;
    fitted_.emplace(std::move(key), fitted);
    return fitted;
}

const PangoFontDescription* TextPainter::font_of(const TextStyle& style) {
    const auto key = std::make_tuple(style.size_pt, style.weight, style.italic);
    auto found = fonts_.find(key);
    if (found == fonts_.end()) found = fonts_.emplace(key, describe(style)).first;
    return found->second;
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

void TextPainter::draw_layout_lines(cairo_t* cr, PangoLayout* layout, LineCursor& cursor,
                                    int first_line, int end_line, double x, double y,
                                    double box_width) {
    if (first_line >= end_line) return;
    if (cursor.layout_ != layout || !cursor.iter_ || cursor.line_ > first_line) {
        cursor = LineCursor();
        cursor.layout_ = layout;
        cursor.iter_ = pango_layout_get_iter(layout);
    }
    while (!cursor.ended_ && cursor.line_ < first_line) {
        cursor.ended_ = !pango_layout_iter_next_line(cursor.iter_);
        ++cursor.line_;
        ++work_.lines_walked_past;
    }
    if (cursor.ended_) return;
    PangoLayoutIter* iter = cursor.iter_;
    const double wrap_width = static_cast<double>(pango_layout_get_width(layout)) / PANGO_SCALE;
    const char* text = pango_layout_get_text(layout);
    PangoRectangle first_logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &first_logical);
    const double origin_y = static_cast<double>(first_logical.y) / PANGO_SCALE;
    while (!cursor.ended_ && cursor.line_ < end_line) {
        double baseline =
            y + static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE - origin_y;
        double line_x = x;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        if (box_width >= 0 && wrap_width > box_width && line->resolved_dir == PANGO_DIRECTION_RTL)
            line_x -= wrap_width - box_width;
        // Walk the line's runs in visual order, drawing each at its own x;
        // past the line's last run the iterator stands on the next line, as
        // pango_layout_iter_next_line would leave it. (Not on a copy of the
        // iterator: pango 1.50's copy leaves the run widths it adds up
        // unset, so a copy's runs after the first land anywhere.)
        bool more = true;
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
            if (!run) continue;  // the end of the line
            PangoRectangle run_logical;
            pango_layout_iter_get_run_extents(iter, nullptr, &run_logical);
            double run_x = line_x + static_cast<double>(run_logical.x) / PANGO_SCALE;
            if (is_emoji_font(run->item->analysis.font)) {
                paint_emoji_run(cr, run, run_x, baseline);
            } else {
                cairo_move_to(cr, run_x, baseline);
                pango_cairo_show_glyph_item(cr, text, run);
            }
        } while ((more = pango_layout_iter_next_run(iter)) &&
                 pango_layout_iter_get_line_readonly(iter) == line);
        ++work_.lines_drawn;
        cursor.ended_ = !more;
        ++cursor.line_;
    }
}

void TextPainter::draw(cairo_t* cr, PangoLayout* layout, double x, double y) {
    LineCursor cursor;
    draw_layout_lines(cr, layout, cursor, 0, pango_layout_get_line_count(layout), x, y, -1);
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
