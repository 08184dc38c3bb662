// Counts what the readers keep, across every channel of one extraction,
// against the extraction's limits, so a selection too large for one PDF is
// refused while it is read rather than after it filled the memory. Every
// text a reader puts into a message or its conversation is counted, each
// part (attachment, reaction, earlier version, participant) with a fixed
// cost beside (model/extract_limits.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/engine_error.h"
#include "model/message_model.h"

namespace pv::engine {

class MessageBudget {
  public:
    // One message kept, with all it carries when it is taken: its text,
    // sender and names, its event, earlier versions, attachments and
    // reactions. Take it once it is whole, so that nothing it holds is left
    // out; an error once the selection holds more than one PDF can show.
    EngineStatus take(const model::Message& message);
    // A part given to a message or a conversation after it was taken.
    EngineStatus take(const model::Attachment& attachment);
    EngineStatus take(const model::Reaction& reaction);
    EngineStatus take(const model::Participant& participant);
    // The participants a conversation gained since `taken` of them were
    // counted; `taken` is then their number.
    EngineStatus take_participants(const std::vector<model::Participant>& participants,
                                   std::size_t& taken);
    // A text given to a kept conversation or part: a title, a name learnt
    // later.
    EngineStatus take_text(std::string_view text);

  private:
    EngineStatus add_bytes(std::uint64_t bytes);

    std::size_t messages_ = 0;
    std::uint64_t text_bytes_ = 0;
};

}  // namespace pv::engine
