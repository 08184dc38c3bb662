#include "render/cjk_contexts.h"

namespace pv::render {

CjkContexts cjk_contexts(const ConversationDocument& doc) {
    CjkContexts contexts;
    LanguageVotes all;
    for (const RenderSection& section : doc.sections) {
        LanguageVotes votes;
        for (const RenderMessage& m : section.messages) {
            const CjkLanguage told = language_told_by(m.text);
            votes.add(told);
            all.add(told);
        }
        contexts.sections.push_back(votes.winner());
    }
    contexts.document = all.winner();
    for (CjkContext& section : contexts.sections)
        if (section.language == CjkLanguage::unknown) section = contexts.document;
    return contexts;
}

}  // namespace pv::render
