// Turns a staged extraction into the document the PDF shows, in one of the
// two arrangements the user chooses between:
// - "by_date": every one-to-one message (SMS, iMessage, WhatsApp, ...) in one
//   chronological conversation;
// - "by_app": one chronological section per messaging app.
// Group chats are always conversations of their own, after the one-to-one
// sections.
#pragma once

#include <filesystem>
#include <string>

#include "render/conversation_document.h"
#include "stage/staged_extract.h"

namespace pv::engine {

enum class OrderMode { by_date, by_app };

struct ArrangementInput {
    const StagedExtract* extract = nullptr;
    std::filesystem::path stage;  // canonical; staged files are stage/attachments/<name>
    OrderMode order = OrderMode::by_date;
    std::string document_id8;
    std::int64_t created_at_ms = 0;
};

render::ConversationDocument arrange_conversation(const ArrangementInput& input);

// The other person as the PDF names them: the source's name for them, else
// a participant's display name, else "". Like every name the PDF shows, cut
// to about a KiB (ending in an ellipsis) when the source's is longer.
std::string contact_display_name(const StagedExtract& extract);
// The number the user chose (E.164), else what they typed.
std::string contact_phone_number(const StagedExtract& extract);

}  // namespace pv::engine
