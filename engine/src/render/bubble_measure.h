// The bubbles of every message, laid out ahead on worker threads for the
// pass that only counts pages: what that pass needs of a bubble is the
// height and width of its lines and pictures, and laying them out is most
// of its time. Each worker lays out with a painter of its own (a pango font
// map is not shared between threads) and the same fonts and widths, so the
// measures are those the drawing pass gets; the bubbles keep their measures
// and drop their layouts. Indexed by section, then message; a system line
// has an empty bubble.
#pragma once

#include <cstddef>
#include <vector>

#include "render/cjk_contexts.h"
#include "render/conversation_document.h"
#include "render/message_bubble.h"
#include "render/text_painter.h"

namespace pv::render {

std::vector<std::vector<Bubble>> measure_bubbles(const ConversationDocument& doc,
                                                 const CjkContexts& cjk, TextPainter& painter,
                                                 ProbeCache& probes, unsigned threads,
                                                 std::size_t* longest_layout);

}  // namespace pv::render
