#include "pipeline/message_budget.h"

#include "model/extract_limits.h"

namespace pv::engine {

namespace {

EngineError too_large(const char* what) {
    return source_error("source_snapshot_too_large",
                        std::string("The messages of this selection hold ") + what +
                            ", more than one PDF can show. Choose fewer days, then try again.");
}

// What a part holds from its source, in bytes. The engine's own words in it
// (ids, senders, kinds) are short and bounded with the number of parts,
// which the part's fixed cost and the message limit count.
template <typename... Texts>
std::uint64_t texts(const Texts&... each) {
    return (std::uint64_t{0} + ... + each.size());
}

std::uint64_t texts(const std::optional<std::string>& text) {
    return text ? text->size() : 0;
}

std::uint64_t kept_bytes(const model::Attachment& a) {
    return model::kExtractPartBytes + texts(a.original_name, a.mime_type);
}

std::uint64_t kept_bytes(const model::Reaction& r) {
    return model::kExtractPartBytes + texts(r.emoji);
}

std::uint64_t kept_bytes(const model::EditVersion& v) {
    return model::kExtractPartBytes + texts(v.text);
}

std::uint64_t kept_bytes(const model::Participant& p) {
    return model::kExtractPartBytes + texts(p.handle) + texts(p.display_name);
}

template <typename Part>
std::uint64_t kept_bytes(const model::SparseList<Part>& parts) {
    std::uint64_t bytes = 0;
    for (const Part& part : parts) bytes += kept_bytes(part);
    return bytes;
}

// Everything a message holds, each member once: a member added to Message
// is counted here.
std::uint64_t kept_bytes(const model::Message& m) {
    std::uint64_t bytes = texts(m.text);
    if (m.sender_name) bytes += texts(*m.sender_name);
    if (m.system_event) bytes += texts(m.system_event->text);
    return bytes + kept_bytes(m.attachments) + kept_bytes(m.reactions) + kept_bytes(m.edit_history);
}

}  // namespace

EngineStatus MessageBudget::take(const model::Message& message) {
    if (++messages_ > model::kMaxExtractMessages)
        return fail(too_large("more than 400,000 messages"));
    return add_bytes(kept_bytes(message));
}

EngineStatus MessageBudget::take(const model::Attachment& attachment) {
    return add_bytes(kept_bytes(attachment));
}

EngineStatus MessageBudget::take(const model::Reaction& reaction) {
    return add_bytes(kept_bytes(reaction));
}

EngineStatus MessageBudget::take(const model::Participant& participant) {
    return add_bytes(kept_bytes(participant));
}

EngineStatus MessageBudget::take_participants(const std::vector<model::Participant>& participants,
                                              std::size_t& taken) {
    for (; taken < participants.size(); ++taken) {
        if (auto ok = take(participants[taken]); !ok) return ok;
    }
    return Ok{};
}

EngineStatus MessageBudget::take_text(std::string_view text) {
    return add_bytes(text.size());
}

EngineStatus MessageBudget::add_bytes(std::uint64_t bytes) {
    text_bytes_ += bytes;
    if (text_bytes_ > model::kMaxExtractTextBytes)
        return fail(too_large("more than 48 MB of text"));
    return Ok{};
}

}  // namespace pv::engine
