// Writes a ConversationDocument as a PDF: a first page that says what the
// document is, then each conversation as bubbles, "Page N of M" and the
// document id on every page. Laid out twice: the first pass only counts the
// pages (and finds where each conversation starts), the second draws.
#pragma once

#include <string>

#include "common/result.h"
#include "render/conversation_document.h"
#include "render/text_painter.h"

namespace pv::render {

struct PdfStats {
    int page_count = 0;
    PaintWork text_work;  // of both passes
};

// fd: an open, empty file the PDF is written into (not closed here).
pv::Result<PdfStats, std::string> write_conversation_pdf(const ConversationDocument& document,
                                                         int fd);

}  // namespace pv::render
