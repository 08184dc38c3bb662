// The language Han takes where its own text tells none (run_language.h):
// what most of its conversation's messages tell, else what the document's
// do. The first page and every page's head take the document's.
#pragma once

#include <vector>

#include "render/conversation_document.h"
#include "render/run_language.h"

namespace pv::render {

struct CjkContexts {
    CjkContext document;
    std::vector<CjkContext> sections;
};

CjkContexts cjk_contexts(const ConversationDocument& doc);

}  // namespace pv::render
