/* The floor the renderer is measured against: the same texts laid out once
 * each by pango (same fonts, widths and wrapping), the same pictures painted
 * as ready-made thumbnails, into a PDF by cairo, page after page. Nothing
 * else: no page count known ahead (the count is given), no emoji drawn
 * sharp, no summary page, no source to read but a list of what to draw.
 *
 * Built and run by render_benchmark.py; never part of the product.
 *
 * Usage: bare_layout <records> <out.pdf> <total pages>
 * One record a line, fields split by tabs; in texts "\n", "\t" and "\\"
 * stand for themselves:
 *   H <header> <document id>          once, before anything else
 *   S <title> <subtitle>              a conversation: a new page
 *   D <text>                          a day heading, centred
 *   B <0 received | 1 sent>           a bubble begins
 *   T <style> <text>                  a text of the bubble
 *   P <path> <w pt> <h pt> <w px> <h px>   a thumbnail (JPEG) of the bubble
 *   E                                 the bubble ends
 * A text longer than a piece is laid out a piece at a time, as any bare
 * layout of it must be: pango's line breaking of a long word is quadratic.
 */
#include <cairo-pdf.h>
#include <math.h>
#include <pango/pangocairo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PAGE_W 595.276
#define PAGE_H 841.89
#define LEFT 50.0
#define RIGHT (PAGE_W - 50)
#define TOP 64.0
#define BOTTOM (PAGE_H - 62)
#define CONTENT_W (RIGHT - LEFT)
#define BUBBLE_MAX (CONTENT_W * 0.74)
#define PAD_X 9.0
#define PAD_Y 6.0
#define PIECE_GAP 3.0
#define BUBBLE_GAP 8.0
#define PIECE_BYTES 1024

static const char* const FAMILIES =
    "Noto Sans,Noto Naskh Arabic,Noto Sans Hebrew,Noto Sans CJK SC,Noto Sans Devanagari,"
    "Noto Sans Thai,Noto Sans Symbols,Noto Sans Symbols2";

enum { BODY, META, META_ITALIC, NOTE, SMALL, HEADING, STYLES };
static const struct {
    const char* name;
    double size;
    int bold, italic;
} STYLE[STYLES] = {{"body", 10.5, 0, 0},  {"meta", 8, 0, 0},  {"meta_italic", 8.5, 0, 1},
                   {"note", 9, 0, 1},     {"small", 9, 0, 0}, {"heading", 16, 1, 0}};

static PangoContext* context;
static PangoFontDescription* fonts[STYLES];
static cairo_t* cr;
static double y;
static int page, total_pages, page_has_content;
static char header[4096], footer[4096], document_id[64];
static cairo_surface_t** held;
static size_t held_count, held_size;

static PangoLayout* layout(const char* text, int length, int style, double width, int centred) {
    PangoLayout* l = pango_layout_new(context);
    pango_layout_set_font_description(l, fonts[style]);
    pango_layout_set_width(l, (int)(width * PANGO_SCALE));
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_auto_dir(l, TRUE);
    pango_layout_set_alignment(l, centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_layout_set_text(l, text, length);
    return l;
}

static void extents(PangoLayout* l, double* w, double* h) {
    PangoRectangle r;
    pango_layout_get_extents(l, NULL, &r);
    if (w) *w = (double)r.width / PANGO_SCALE;
    if (h) *h = (double)r.height / PANGO_SCALE;
}

static void show(const char* text, int style, double width, double x, double top, int right) {
    PangoLayout* l = layout(text, (int)strlen(text), style, width, 0);
    double w;
    extents(l, &w, NULL);
    cairo_move_to(cr, right ? x - w : x, top);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
}

static void rule(double x0, double x1, double at) {
    cairo_set_source_rgb(cr, 0.78, 0.79, 0.82);
    cairo_set_line_width(cr, 0.5);
    cairo_move_to(cr, x0, at);
    cairo_line_to(cr, x1, at);
    cairo_stroke(cr);
}

static void end_page(void) {
    cairo_set_source_rgb(cr, 0.32, 0.34, 0.38);
    if (page > 1) {
        show(header, META, CONTENT_W * 0.7, LEFT, 30, 0);
        show(document_id, META, CONTENT_W * 0.3, RIGHT, 30, 1);
        rule(LEFT, RIGHT, 44);
    }
    rule(LEFT, RIGHT, PAGE_H - 46);
    cairo_set_source_rgb(cr, 0.32, 0.34, 0.38);
    show(footer, META, CONTENT_W * 0.7, LEFT, PAGE_H - 40, 0);
    char number[64];
    snprintf(number, sizeof number, "Page %d of %d", page, total_pages);
    show(number, SMALL, CONTENT_W * 0.3, RIGHT, PAGE_H - 41, 1);
    cairo_show_page(cr);
    for (size_t i = 0; i < held_count; ++i) cairo_surface_destroy(held[i]);
    held_count = 0;
}

static void new_page(void) {
    if (page > 0) end_page();
    ++page;
    y = TOP;
    page_has_content = 0;
}

/* A heading or subtitle: laid out, drawn, gone. */
static void paragraph(const char* text, int style, double r, double g, double b) {
    PangoLayout* l = layout(text, (int)strlen(text), style, CONTENT_W, 0);
    double h;
    extents(l, NULL, &h);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_move_to(cr, LEFT, y);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
    y += h;
    page_has_content = 1;
}

static void day_heading(const char* text) {
    PangoLayout* l = layout(text, (int)strlen(text), SMALL, CONTENT_W, 1);
    double w, h;
    extents(l, &w, &h);
    if (y + h + 64 > BOTTOM && page_has_content) new_page();
    y += 6;
    rule(LEFT, LEFT + (CONTENT_W - w) / 2 - 8, y + h / 2);
    rule(RIGHT - (CONTENT_W - w) / 2 + 8, RIGHT, y + h / 2);
    cairo_set_source_rgb(cr, 0.32, 0.34, 0.38);
    cairo_move_to(cr, LEFT, y);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
    y += h + 10;
    page_has_content = 1;
}

/* ---- bubbles: lines and pictures, the unit a page break may fall before -- */

typedef struct {
    PangoLayout* layout; /* a text line: its layout and line */
    int line;
    double baseline, x; /* within the line */
    double height, width, gap;
    double r, g, b;
    cairo_surface_t* picture; /* or a picture */
} Item;

static Item* items;
static size_t item_count, item_size;
static PangoLayout** layouts;
static size_t layout_count, layout_size;
static int sent;

static Item* add_item(void) {
    if (item_count == item_size) {
        item_size = item_size ? 2 * item_size : 64;
        items = realloc(items, item_size * sizeof *items);
    }
    Item* it = &items[item_count++];
    memset(it, 0, sizeof *it);
    return it;
}

static void keep_layout(PangoLayout* l) {
    if (layout_count == layout_size) {
        layout_size = layout_size ? 2 * layout_size : 16;
        layouts = realloc(layouts, layout_size * sizeof *layouts);
    }
    layouts[layout_count++] = l;
}

static void add_text(int style, const char* text) {
    static const double colours[STYLES][3] = {{0.08, 0.08, 0.10}, {0.32, 0.34, 0.38},
                                              {0.32, 0.34, 0.38}, {0.32, 0.34, 0.38},
                                              {0.32, 0.34, 0.38}, {0.08, 0.08, 0.10}};
    const int length = (int)strlen(text);
    int first = 1;
    for (int at = 0; at < length || (length == 0 && first);) {
        int end = length - at > PIECE_BYTES ? at + PIECE_BYTES : length;
        while (end < length && (text[end] & 0xC0) == 0x80) --end;
        PangoLayout* l = layout(text + at, end - at, style, BUBBLE_MAX - 2 * PAD_X, 0);
        keep_layout(l);
        PangoLayoutIter* iter = pango_layout_get_iter(l);
        int line = 0;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, NULL, &logical);
            Item* it = add_item();
            it->layout = l;
            it->line = line++;
            it->baseline = (double)(pango_layout_iter_get_baseline(iter) - logical.y) / PANGO_SCALE;
            it->x = (double)logical.x / PANGO_SCALE;
            it->width = (double)logical.width / PANGO_SCALE;
            it->height = (double)logical.height / PANGO_SCALE;
            it->gap = first ? PIECE_GAP : 0;
            it->r = colours[style][0];
            it->g = colours[style][1];
            it->b = colours[style][2];
            first = 0;
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        at = end;
    }
}

static void add_picture(const char* path, double w, double h, int pw, int ph) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = malloc((size_t)size);
    if (fread(data, 1, (size_t)size, f) != (size_t)size) exit(1);
    fclose(f);
    /* cairo embeds the JPEG as it is; the surface's pixels are never read. */
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
    cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, data, (unsigned long)size, free, data);
    Item* it = add_item();
    it->picture = s;
    it->width = w;
    it->height = h;
    it->gap = PIECE_GAP + 3;
}

static void draw_fragment(size_t from, size_t to, double inner, double height) {
    double width = inner + 2 * PAD_X;
    double x = sent ? RIGHT - width : LEFT;
    double r = fmin(8, fmin(width / 2, height / 2));
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + width - r, y + height - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
    if (sent)
        cairo_set_source_rgb(cr, 0.84, 0.91, 0.99);
    else
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.95);
    cairo_fill_preserve(cr);
    if (sent)
        cairo_set_source_rgb(cr, 0.60, 0.74, 0.92);
    else
        cairo_set_source_rgb(cr, 0.76, 0.77, 0.80);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
    double ix = x + PAD_X, cy = y + PAD_Y;
    for (size_t i = from; i < to; ++i) {
        Item* it = &items[i];
        if (i != from) cy += it->gap;
        if (it->picture) {
            cairo_save(cr);
            cairo_rectangle(cr, ix, cy, it->width, it->height);
            cairo_clip(cr);
            cairo_translate(cr, ix, cy);
            cairo_scale(cr, it->width / cairo_image_surface_get_width(it->picture),
                        it->height / cairo_image_surface_get_height(it->picture));
            cairo_set_source_surface(cr, it->picture, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_restore(cr);
            if (held_count == held_size) {
                held_size = held_size ? 2 * held_size : 16;
                held = realloc(held, held_size * sizeof *held);
            }
            held[held_count++] = it->picture;
            it->picture = NULL;
        } else {
            PangoLayoutLine* line = pango_layout_get_line_readonly(it->layout, it->line);
            double lx = ix + it->x;
            double wrap = (double)pango_layout_get_width(it->layout) / PANGO_SCALE;
            if (wrap > inner && line->resolved_dir == PANGO_DIRECTION_RTL) lx -= wrap - inner;
            cairo_set_source_rgb(cr, it->r, it->g, it->b);
            cairo_move_to(cr, lx, cy + it->baseline);
            pango_cairo_show_layout_line(cr, line);
        }
        cy += it->height;
    }
}

static void end_bubble(void) {
    double inner = 40, total = 2 * PAD_Y;
    for (size_t i = 0; i < item_count; ++i) {
        if (items[i].width + (items[i].layout ? items[i].x : 0) > inner)
            inner = items[i].width + (items[i].layout ? items[i].x : 0);
        total += (i ? items[i].gap : 0) + items[i].height;
    }
    inner = fmin(ceil(inner) + 1, BUBBLE_MAX - 2 * PAD_X);
    if (y + total > BOTTOM && total <= BOTTOM - TOP && page_has_content) new_page();
    size_t next = 0;
    while (next < item_count) {
        double used = PAD_Y;
        size_t end = next;
        while (end < item_count) {
            double gap = end == next ? 0 : items[end].gap;
            if (end > next && y + used + gap + items[end].height + PAD_Y > BOTTOM) break;
            used += gap + items[end].height;
            ++end;
        }
        used += PAD_Y;
        draw_fragment(next, end, inner, used);
        y += used;
        page_has_content = 1;
        next = end;
        if (next < item_count) new_page();
    }
    y += BUBBLE_GAP;
    for (size_t i = 0; i < layout_count; ++i) g_object_unref(layouts[i]);
    for (size_t i = 0; i < item_count; ++i)
        if (items[i].picture) cairo_surface_destroy(items[i].picture);
    layout_count = item_count = 0;
}

/* ---- the records ---------------------------------------------------------- */

static void unescape(char* s) {
    char* out = s;
    for (; *s; ++s) {
        if (*s == '\\' && s[1]) {
            ++s;
            *out++ = *s == 'n' ? '\n' : *s == 't' ? '\t' : *s;
        } else {
            *out++ = *s;
        }
    }
    *out = 0;
}

/* Splits a record into at most max fields, in place. */
static int fields(char* line, char** out, int max) {
    int n = 0;
    out[n++] = line;
    for (char* p = line; *p && n < max; ++p)
        if (*p == '\t') {
            *p = 0;
            out[n++] = p + 1;
        }
    for (int i = 0; i < n; ++i) unescape(out[i]);
    return n;
}

static int style_of(const char* name) {
    for (int i = 0; i < STYLES; ++i)
        if (strcmp(STYLE[i].name, name) == 0) return i;
    fprintf(stderr, "unknown style %s\n", name);
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bare_layout <records> <out.pdf> <total pages>\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "r");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    total_pages = atoi(argv[3]);
    cairo_surface_t* surface = cairo_pdf_surface_create(argv[2], PAGE_W, PAGE_H);
    cr = cairo_create(surface);

    PangoFontMap* map = pango_cairo_font_map_new();
    context = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(context, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    for (int i = 0; i < STYLES; ++i) {
        fonts[i] = pango_font_description_from_string(FAMILIES);
        pango_font_description_set_size(fonts[i], (int)lround(STYLE[i].size * PANGO_SCALE));
        pango_font_description_set_weight(fonts[i],
                                          STYLE[i].bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(fonts[i],
                                         STYLE[i].italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    }

    char* line = NULL;
    size_t capacity = 0;
    ssize_t length;
    new_page();
    while ((length = getline(&line, &capacity, in)) > 0) {
        if (line[length - 1] == '\n') line[--length] = 0;
        char* f[7];
        int n = fields(line, f, 7);
        switch (f[0][0]) {
            case 'H':
                if (n < 3) return 1;
                snprintf(header, sizeof header, "%s", f[1]);
                snprintf(document_id, sizeof document_id, "Document ID %s", f[2]);
                snprintf(footer, sizeof footer, "Palvatrenook conversation record  \u00b7  %s",
                         document_id);
                break;
            case 'S':
                if (page_has_content) new_page();
                paragraph(f[1], HEADING, 0.08, 0.08, 0.10);
                if (n > 2 && f[2][0]) {
                    y += 2;
                    paragraph(f[2], SMALL, 0.32, 0.34, 0.38);
                }
                y += 8;
                rule(LEFT, RIGHT, y);
                y += 10;
                break;
            case 'D':
                day_heading(f[1]);
                break;
            case 'B':
                sent = f[1][0] == '1';
                break;
            case 'T':
                if (n < 3) return 1;
                add_text(style_of(f[1]), f[2]);
                break;
            case 'P':
                if (n < 6) return 1;
                add_picture(f[1], atof(f[2]), atof(f[3]), atoi(f[4]), atoi(f[5]));
                break;
            case 'E':
                end_bubble();
                break;
            default:
                fprintf(stderr, "unknown record %s\n", f[0]);
                return 1;
        }
    }
    end_page();
    free(line);
    fclose(in);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    for (int i = 0; i < STYLES; ++i) pango_font_description_free(fonts[i]);
    g_object_unref(context);
    g_object_unref(map);
    if (status != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "cairo: %s\n", cairo_status_to_string(status));
        return 1;
    }
    printf("%d\n", page);
    return 0;
}
