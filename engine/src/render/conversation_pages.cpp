// The conversations of the PDF: each one's heading, its day headings, its
// system lines and its messages' bubbles, split over pages where they must.
#include <cairo-pdf.h>

#include <algorithm>

#include "render/display_text.h"
#include "render/image_thumbnail.h"
#include "render/page_composer.h"

namespace pv::render {
namespace {

double bubble_height(const Bubble& b) {
    double total = 2 * kPadY;
    for (const Piece& p : b.pieces) total += p.gap_before + p.height;
    return total;
}

// The least of a bubble a page break leaves under its start: its first
// two pieces (its head and the first line of its text).
double first_fragment_height(const Bubble& b) {
    double h = 2 * kPadY + b.pieces[0].height;
    if (b.pieces.size() > 1) h += b.pieces[1].height + b.pieces[1].gap_before;
    return h;
}

// A system line's first line, which a page break may follow.
constexpr double kSystemLineStart = 14;

}  // namespace

void Composer::section(std::size_t index) {
    const RenderSection& s = doc_.sections[index];
    new_page();
    section_pages_.push_back(page_);
    head_section_ = static_cast<int>(index);
    painter_.set_cjk_context(cjk_.sections[index]);
    if (drawing()) {
        std::string link = "page=" + std::to_string(page_);
        cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, s.title.c_str(),
                                      link.c_str(), CAIRO_PDF_OUTLINE_FLAG_OPEN);
    }
    paragraph(s.title, kHeading, kInk, kLeft, kContentWidth);
    if (!s.subtitle.empty()) {
        y_ += 2;
        paragraph(s.subtitle, kSmall, kMuted, kLeft, kContentWidth);
    }
    rule(8, 10);
    if (s.messages.empty()) {
        paragraph("No messages in this conversation.", kNote, kMuted, kLeft, kContentWidth);
        return;
    }
    std::int64_t day = 0;
    bool first = true;
    for (std::size_t i = 0; i < s.messages.size(); ++i) {
        const RenderMessage& m = s.messages[i];
        std::int64_t d = utc_day_number(m.time_ms);
        const bool new_day = first || d != day;
        day = d;
        first = false;
        if (m.system_event) {
            if (new_day) day_heading(m.time_ms, nullptr);
            system_event(m);
            continue;
        }
        Bubble taken;
        Bubble& b = bubble(m, measured_ ? &(*measured_)[index][i] : nullptr, taken);
        if (new_day) day_heading(m.time_ms, &b);
        message(m, b);
    }
}

void Composer::day_heading(std::int64_t ms, const Bubble* first) {
    LayoutPtr l = painter_.centred_layout(utc_day_heading(ms) + " (UTC)", kSmall, kContentWidth);
    double h = layout_height_pt(l.get());
    // Kept with the first message under it: the whole bubble when the two
    // fit on a page, else the start of it.
    const double heading = h + 16;
    double keep = kSystemLineStart;
    if (first && !first->pieces.empty()) {
        const double total = bubble_height(*first);
        keep = total <= kBottom - kTop - heading ? total : first_fragment_height(*first);
    }
    need(heading + keep);
    y_ += 6;
    if (drawing()) {
        double text_w = layout_width_pt(l.get());
        double mid = y_ + h / 2;
        set_colour(cr_, kRule);
        cairo_set_line_width(cr_, 0.5);
        cairo_move_to(cr_, kLeft, mid);
        cairo_line_to(cr_, kLeft + (kContentWidth - text_w) / 2 - 8, mid);
        cairo_move_to(cr_, kRight - (kContentWidth - text_w) / 2 + 8, mid);
        cairo_line_to(cr_, kRight, mid);
        cairo_stroke(cr_);
        set_colour(cr_, kMuted);
        painter_.draw(cr_, l.get(), kLeft, y_);
    }
    y_ += h + 10;
    page_has_content_ = true;
    heading_above_ = heading;
}

void Composer::system_event(const RenderMessage& m) {
    // Each part in its own direction: a Hebrew notice does not carry its
    // time and service along into its order.
    std::vector<std::string> parts{m.text, utc_time(m.time_ms, m.time_in_minutes)};
    if (!m.service_label.empty()) parts.push_back(m.service_label);
    const std::string text = line_of_parts(parts);
    need(kSystemLineStart);
    paragraph(text, kNote, kMuted, kLeft + 40, kContentWidth - 80, true);
    y_ += kBubbleGap;
    heading_above_ = 0;
}

Bubble& Composer::bubble(const RenderMessage& m, Bubble* ready, Bubble& taken) {
    // A measured bubble that kept its texts serves the drawing pass too;
    // any other is freed once placed.
    const bool kept = ready && !ready->texts.empty();
    if (!ready || (drawing() && !kept))
        taken = builder_.build(m);
    else if (drawing() || !kept)
        taken = std::move(*ready);
    return !drawing() && kept ? *ready : taken;
}

void Composer::message(const RenderMessage& m, Bubble& b) {
    if (!drawing())
        for (const Piece& p : b.pieces)
            if (p.kind == Piece::Kind::Picture) pictures_.push_back({p.path, p.width, p.height});
    auto continued_h = [&] {
        if (!b.continued)
            b.continued = painter_.layout(
                "continued from the previous page  \u00b7  " + meta_text(m, painter_), kMeta,
                b.inner_width);
        return layout_height_pt(b.continued.get()) + kPieceGap;
    };
    const double total = bubble_height(b);
    // A bubble that fits on a fresh page (with the day heading above it) is
    // never split.
    const double capacity = kBottom - kTop - heading_above_;
    heading_above_ = 0;
    if (y_ + total > kBottom && total <= capacity) need(total);
    std::size_t next = 0;
    bool first_fragment = true;
    while (next < b.pieces.size()) {
        double header = first_fragment ? 0 : continued_h();
        // Place at least the first piece after the heading of a fragment.
        double min_h = 2 * kPadY + header + b.pieces[next].height +
                       (next + 1 < b.pieces.size() && first_fragment
                            ? b.pieces[next + 1].height + b.pieces[next + 1].gap_before
                            : 0);
        if (y_ + min_h > kBottom && page_has_content_) new_page();
        double used = kPadY + header;
        std::size_t end = next;
        while (end < b.pieces.size()) {
            const Piece& p = b.pieces[end];
            double gap = end == next ? 0 : p.gap_before;
            if (end > next && y_ + used + gap + p.height + kPadY > kBottom) break;
            used += gap + p.height;
            ++end;
        }
        used += kPadY;
        if (drawing()) draw_fragment(b, next, end, first_fragment, used);
        y_ += used;
        page_has_content_ = true;
        next = end;
        if (next < b.pieces.size()) new_page();
        first_fragment = false;
    }
    y_ += kBubbleGap;
}

void Composer::draw_fragment(const Bubble& b, std::size_t from, std::size_t to, bool first,
                             double height) {
    double width = b.inner_width + 2 * kPadX;
    double x = b.unconfirmed ? kLeft + (kContentWidth - width) / 2
               : b.from_me   ? kRight - width
                             : kLeft;
    rounded_rect(cr_, x, y_, width, height, kRadius);
    set_colour(cr_, b.unconfirmed ? kUnconfirmedFill : b.from_me ? kSentFill : kReceivedFill);
    cairo_fill_preserve(cr_);
    set_colour(cr_, b.unconfirmed ? kUnconfirmedEdge : b.from_me ? kSentEdge : kReceivedEdge);
    cairo_set_line_width(cr_, 0.6);
    cairo_stroke(cr_);
    double ix = x + kPadX;
    double cy = y_ + kPadY;
    if (!first) {
        set_colour(cr_, kMuted);
        painter_.draw(cr_, b.continued.get(), ix, cy);
        cy += layout_height_pt(b.continued.get()) + kPieceGap;
    }
    std::size_t i = from;
    while (i < to) {
        const Piece& p = b.pieces[i];
        if (i != from) cy += p.gap_before;
        if (p.kind == Piece::Kind::TextLine) {
            // Consecutive lines of one text are drawn together.
            std::size_t j = i + 1;
            double h = p.height;
            while (j < to && b.pieces[j].kind == Piece::Kind::TextLine &&
                   b.pieces[j].text == p.text) {
                h += b.pieces[j].height;
                ++j;
            }
            set_colour(cr_, p.colour);
            painter_.draw_block(cr_, *p.text, p.line, b.pieces[j - 1].line + 1, ix, cy,
                                b.inner_width);
            cy += h;
            i = j;
            continue;
        }
        if (p.kind == Piece::Kind::Picture) {
            PictureRequest request{p.path, p.width, p.height};
            auto thumb =
                prefetch_ ? prefetch_->take(request) : load_thumbnail(p.path, p.width, p.height);
            if (thumb.ok()) {
                paint_thumbnail(cr_, *thumb, ix, cy, p.width, p.height);
                // cairo replays a page when it is finished; a picture
                // released before then would be copied pixel by pixel.
                page_images_.push_back(std::move(thumb->surface));
            } else {
                placeholder(ix, cy, p.width, p.height, thumb.error() == "too_large");
            }
        } else {
            placeholder(ix, cy, p.width, p.height);
        }
        cy += p.height;
        ++i;
    }
}

void Composer::placeholder(double x, double y, double w, double h, bool too_large) {
    cairo_rectangle(cr_, x, y, w, h);
    set_colour(cr_, kPlaceholderFill);
    cairo_fill_preserve(cr_);
    set_colour(cr_, kReceivedEdge);
    cairo_set_line_width(cr_, 0.8);
    cairo_stroke(cr_);
    LayoutPtr l = painter_.centred_layout(
        too_large ? "Picture could not be drawn (it is larger than can be decoded here)"
                  : "Picture could not be drawn (the file is damaged or in a form that "
                    "cannot be read)",
        kMeta, w - 12);
    double lh = layout_height_pt(l.get());
    set_colour(cr_, kMuted);
    painter_.draw(cr_, l.get(), x + 6, y + std::max(4.0, (h - lh) / 2));
}

}  // namespace pv::render
