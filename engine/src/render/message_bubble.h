// A message's bubble: its lines of text, pictures and placeholders laid out
// at the bubble's width but not yet placed on a page, each a piece a page
// break may fall before.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/conversation_document.h"
#include "render/image_thumbnail.h"
#include "render/pdf_page_style.h"
#include "render/text_block.h"
#include "render/text_painter.h"

namespace pv::render {

// One unit of a bubble that a page break may fall before: a line of text,
// a picture, a placeholder.
struct Piece {
    enum class Kind { TextLine, Picture, Placeholder } kind = Kind::TextLine;
    double height = 0;
    double width = 0;  // pictures and placeholders
    TextBlock* text = nullptr;
    int line = 0;
    Colour colour = kInk;
    std::string path;  // pictures
    double gap_before = 0;
};

struct Bubble {
    std::vector<std::unique_ptr<TextBlock>> texts;
    std::vector<Piece> pieces;
    // The heading of every fragment after the first, made only for a bubble
    // that is split (most never are).
    LayoutPtr continued;
    double inner_width = 0;
    bool from_me = false;
    bool unconfirmed = false;  // drawn in the middle, in neither side's colours
};

// The line at the head of a bubble. The sender's name is cut to one line of
// the bubble, so a long one neither hides the time below it nor fills the
// page.
std::string meta_text(const RenderMessage& m, TextPainter& painter);

// The pictures' sizes read so far, by staged path (none: not readable).
using ProbeCache = std::map<std::string, std::optional<ImageProbe>>;

// The lines and pictures of a message's bubble, laid out but not placed.
class BubbleBuilder {
  public:
    BubbleBuilder(TextPainter& painter, ProbeCache& probes) : painter_(painter), probes_(probes) {}

    Bubble build(const RenderMessage& m);

  private:
    void add_text(Bubble& b, const std::string& text, const TextStyle& style, Colour colour,
                  double gap_before);
    const std::optional<ImageProbe>& probe(const std::string& path);
    void add_attachment(Bubble& b, const RenderAttachment& a);

    TextPainter& painter_;
    ProbeCache& probes_;
};

// What a measured bubble keeps: its pieces' heights and widths. A bubble
// with a text of many pieces keeps its texts' lines too (not their layouts):
// the drawing pass then lays each piece out once, to draw it, rather than
// once to find its lines and again to draw them.
void keep_measures(Bubble& b);

}  // namespace pv::render
