#include "render/page_composer.h"

#include <algorithm>

#include "render/display_text.h"

namespace pv::render {

void Composer::compose() {
    painter_.set_cjk_context(cjk_.document);
    start_page();
    summary_page();
    for (std::size_t i = 0; i < doc_.sections.size(); ++i) section(i);
    end_page();
}

void Composer::start_page() {
    ++page_;
    y_ = kTop;
    page_has_content_ = false;
}

void Composer::end_page() {
    if (!drawing()) return;
    // What every page repeats is laid out once, the running head once for
    // each conversation.
    if (!header_ || header_section_ != head_section_) {
        header_ = painter_.layout(header_text(), kMeta, kContentWidth * 0.7);
        pango_layout_set_ellipsize(header_.get(), PANGO_ELLIPSIZE_END);
        header_section_ = head_section_;
    }
    if (!footer_) {
        std::string id = "Document ID " + doc_.summary.document_id8;
        header_id_ = painter_.layout(id, kMeta, kContentWidth * 0.3);
        footer_ = painter_.layout("Palvatrenook conversation record  \u00b7  " + id, kMeta,
                                  kContentWidth * 0.7);
    }
    set_colour(cr_, kMuted);
    if (page_ > 1) {
        painter_.draw(cr_, header_.get(), kLeft, 30);
        painter_.draw(cr_, header_id_.get(), kRight - layout_width_pt(header_id_.get()), 30);
        set_colour(cr_, kRule);
        cairo_set_line_width(cr_, 0.5);
        cairo_move_to(cr_, kLeft, 44);
        cairo_line_to(cr_, kRight, 44);
        cairo_stroke(cr_);
    }
    set_colour(cr_, kRule);
    cairo_set_line_width(cr_, 0.5);
    cairo_move_to(cr_, kLeft, kPageHeight - 46);
    cairo_line_to(cr_, kRight, kPageHeight - 46);
    cairo_stroke(cr_);
    set_colour(cr_, kMuted);
    painter_.draw(cr_, footer_.get(), kLeft, kPageHeight - 40);
    std::string number = "Page " + std::to_string(page_) + " of " + std::to_string(total_pages_);
    LayoutPtr right = painter_.layout(number, kSmall, kContentWidth * 0.3);
    painter_.draw(cr_, right.get(), kRight - layout_width_pt(right.get()), kPageHeight - 41);
    cairo_show_page(cr_);
    page_images_.clear();
}

std::string Composer::header_text() {
    std::string lead = "Conversation with ";
    PersonParts who = contact_parts();
    if (head_section_ >= 0) {
        const RenderSection& section = doc_.sections[static_cast<std::size_t>(head_section_)];
        if (section.head_lead.empty() && section.head_name.empty()) return section.title;
        lead = section.head_lead;
        who = {section.head_name, section.head_tail};
    }
    LayoutPtr rest = painter_.layout(lead + who.tail, kMeta, kContentWidth);
    const double room = kContentWidth * 0.7 - layout_width_pt(rest.get()) - 1;
    return lead + isolated(painter_.fitted_text(who.lead, kMeta, std::max(room, 0.0))) + who.tail;
}

void Composer::new_page() {
    end_page();
    start_page();
}

void Composer::need(double height) {
    if (y_ + height > kBottom && page_has_content_) new_page();
}

PersonParts Composer::contact_parts() const {
    return person_parts(shown_contact_name(doc_.summary), shown_contact_number(doc_.summary));
}

std::string Composer::contact_label() const {
    return person_text(shown_contact_name(doc_.summary), shown_contact_number(doc_.summary));
}

void Composer::paragraph(const std::string& text, const TextStyle& style, Colour colour, double x,
                         double width, bool centred) {
    TextBlock block = painter_.block(text, style, width, centred);
    const std::vector<BlockLine>& lines = block.lines();
    int first = 0;
    double start_y = y_;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (y_ + lines[i].height > kBottom && page_has_content_) {
            flush_lines(block, first, i, x, start_y, colour);
            new_page();
            first = i;
            start_y = y_;
        }
        y_ += lines[i].height;
        page_has_content_ = true;
    }
    flush_lines(block, first, static_cast<int>(lines.size()), x, start_y, colour);
}

void Composer::flush_lines(TextBlock& block, int first, int end, double x, double y,
                           Colour colour) {
    if (!drawing() || first >= end) return;
    set_colour(cr_, colour);
    painter_.draw_block(cr_, block, first, end, x, y);
}

void Composer::rule(double gap_above, double gap_below) {
    y_ += gap_above;
    if (drawing()) {
        set_colour(cr_, kRule);
        cairo_set_line_width(cr_, 0.6);
        cairo_move_to(cr_, kLeft, y_);
        cairo_line_to(cr_, kRight, y_);
        cairo_stroke(cr_);
    }
    y_ += gap_below;
}

void Composer::fact(const std::string& label, const std::string& value) {
    constexpr double label_width = 150;
    LayoutPtr l = painter_.layout(label, kLabel, label_width - 10);
    LayoutPtr v = painter_.layout(value, kValue, kContentWidth - label_width);
    double h = std::max(layout_height_pt(l.get()), layout_height_pt(v.get()));
    need(h);
    if (drawing()) {
        set_colour(cr_, kMuted);
        painter_.draw(cr_, l.get(), kLeft, y_ + 1);
        set_colour(cr_, kInk);
        painter_.draw(cr_, v.get(), kLeft + label_width, y_);
    }
    y_ += h + 6;
    page_has_content_ = true;
}

void Composer::note_box(const std::string& title, const std::string& text) {
    LayoutPtr t = painter_.layout(title, kLabel, kContentWidth - 24);
    LayoutPtr b = painter_.layout(text, kValue, kContentWidth - 24);
    double h = layout_height_pt(t.get()) + 4 + layout_height_pt(b.get()) + 20;
    need(h);
    if (drawing()) {
        rounded_rect(cr_, kLeft, y_, kContentWidth, h, 6);
        set_colour(cr_, kNoteFill);
        cairo_fill_preserve(cr_);
        set_colour(cr_, kNoteEdge);
        cairo_set_line_width(cr_, 1);
        cairo_stroke(cr_);
        set_colour(cr_, kInk);
        painter_.draw(cr_, t.get(), kLeft + 12, y_ + 10);
        painter_.draw(cr_, b.get(), kLeft + 12, y_ + 14 + layout_height_pt(t.get()));
    }
    y_ += h + 12;
    page_has_content_ = true;
}

}  // namespace pv::render
