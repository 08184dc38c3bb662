// Lays the conversation document out on pages and, given a cairo context,
// draws it: the first page that says what the document is, the contents,
// then every conversation's day headings and bubbles, with the running head
// and "Page N of M" on every page. Without a context it only counts the
// pages, finds where each conversation starts and lists the pictures in the
// order the pages draw them.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/cjk_contexts.h"
#include "render/conversation_document.h"
#include "render/display_text.h"
#include "render/message_bubble.h"
#include "render/pdf_page_style.h"
#include "render/text_block.h"
#include "render/text_painter.h"
#include "render/thumbnail_prefetch.h"

namespace pv::render {

class Composer {
  public:
    Composer(TextPainter& painter, const ConversationDocument& doc, const CjkContexts& cjk,
             cairo_t* cr, cairo_surface_t* surface, int total_pages, std::vector<int> section_pages,
             ProbeCache& probes, std::vector<std::vector<Bubble>>* measured = nullptr)
        : painter_(painter),
          doc_(doc),
          cjk_(cjk),
          cr_(cr),
          surface_(surface),
          total_pages_(total_pages),
          known_section_pages_(std::move(section_pages)),
          builder_(painter, probes),
          measured_(measured) {}

    void compose();
    int pages() const { return page_; }
    const std::vector<int>& section_pages() const { return section_pages_; }
    // Every picture, in the order the pages draw them (from the counting pass).
    std::vector<PictureRequest>& pictures() { return pictures_; }
    void decode_pictures_with(ThumbnailPrefetch* prefetch) { prefetch_ = prefetch; }

  private:
    bool drawing() const { return cr_ != nullptr; }

    // ---- page flow (page_composer.cpp) ----

    void start_page();
    void end_page();
    // The running head, on one line: the name of the chat the page shows
    // (on the first page's own pages the contact's), cut to what fits
    // beside the number.
    std::string header_text();
    void new_page();
    // Breaks the page unless height fits below y_ (or the page is still empty).
    void need(double height);
    // The contact as the first page names her (shown_contact_name and
    // shown_contact_number).
    PersonParts contact_parts() const;
    std::string contact_label() const;

    // ---- simple blocks (page_composer.cpp) ----

    // A paragraph that may itself run over a page break, line by line.
    void paragraph(const std::string& text, const TextStyle& style, Colour colour, double x,
                   double width, bool centred = false);
    void flush_lines(TextBlock& block, int first, int end, double x, double y, Colour colour);
    void rule(double gap_above, double gap_below);
    // A label and its value side by side, the pair kept on one page.
    void fact(const std::string& label, const std::string& value);
    void note_box(const std::string& title, const std::string& text);

    // ---- the first page (summary_page.cpp) ----

    void summary_page();
    void contents_line(std::size_t index);

    // ---- conversations (conversation_pages.cpp) ----

    void section(std::size_t index);
    // first: the bubble of the day's first message, null for a system line.
    void day_heading(std::int64_t ms, const Bubble* first);
    void system_event(const RenderMessage& m);
    // The bubble of a message: ready (the one already measured, or null), or
    // one built into taken.
    Bubble& bubble(const RenderMessage& m, Bubble* ready, Bubble& taken);
    void message(const RenderMessage& m, Bubble& b);
    void draw_fragment(const Bubble& b, std::size_t from, std::size_t to, bool first,
                       double height);
    // too_large: a picture whose decoding would need more than the budget
    // of its kind (not a damaged one).
    void placeholder(double x, double y, double w, double h, bool too_large = false);

    TextPainter& painter_;
    const ConversationDocument& doc_;
    const CjkContexts& cjk_;
    cairo_t* cr_;
    cairo_surface_t* surface_;
    int total_pages_;
    std::vector<int> known_section_pages_;
    std::vector<int> section_pages_;
    BubbleBuilder builder_;
    std::vector<std::vector<Bubble>>* measured_;
    std::vector<PictureRequest> pictures_;
    ThumbnailPrefetch* prefetch_ = nullptr;
    std::vector<SurfacePtr> page_images_;
    LayoutPtr header_;
    int header_section_ = -1;  // the section header_ was laid out for
    LayoutPtr header_id_;
    LayoutPtr footer_;
    int page_ = 0;
    double y_ = kTop;
    bool page_has_content_ = false;
    // The height of the day heading right above the next bubble, 0 when none.
    double heading_above_ = 0;
    // The section whose pages are being laid out (their running head), -1
    // for the first page's.
    int head_section_ = -1;
};

}  // namespace pv::render
