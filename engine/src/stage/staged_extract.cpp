#include "stage/staged_extract.h"

#include <istream>
#include <map>
#include <vector>

#include "core/files.h"
#include "core/hashed_file_stream.h"
#include "core/sha256.h"
#include "model/extract_limits.h"
#include "stage/attachment_name.h"
#include "stage/stage_guard.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr std::uint64_t kMaxStageJson = 1ull << 30;
// Far above what the extraction limits let a stage hold.
constexpr std::uint64_t kMaxExtractJson = 4ull << 30;
// extract.json nests eight deep (an attachment of a message); nothing deeper
// is ever read.
constexpr int kMaxExtractDepth = 16;

EngineError mismatch() {
    return request_error("staged_extract_mismatch",
                         "extract.json no longer matches the stage's record.");
}

EngineError structure(const std::string& what) {
    return request_error("invalid_extract_structure",
                         "The staged extraction is malformed: " + what);
}

// Reading helpers; a wrong type throws, and the caller turns that into
// "invalid_extract_structure".
std::string text(const ordered_json& j, const char* key) {
    return j.at(key).get<std::string>();
}

std::optional<std::string> optional_text(const ordered_json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

template <typename T>
std::optional<T> optional_number(const ordered_json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) throw std::runtime_error(key);
    return it->get<T>();
}

bool flag(const ordered_json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return false;
    return it->get<bool>();
}

// Read back through the model's own spellings, so the two cannot drift apart.
model::Service service_of(const std::string& s) {
    for (model::Service v : {model::Service::sms, model::Service::mms, model::Service::imessage,
                             model::Service::rcs, model::Service::whatsapp})
        if (s == model::to_text(v)) return v;
    throw std::runtime_error("unknown service");
}

model::Direction direction_of(const std::string& s) {
    for (model::Direction v :
         {model::Direction::sent, model::Direction::received, model::Direction::unconfirmed})
        if (s == model::to_text(v)) return v;
    throw std::runtime_error("unknown direction");
}

model::TimePrecision precision_of(const ordered_json& j) {
    auto it = j.find("time_precision");
    if (it == j.end()) return model::TimePrecision::exact;
    for (model::TimePrecision v : {model::TimePrecision::exact, model::TimePrecision::minute})
        if (it->get<std::string>() == model::to_text(v)) return v;
    throw std::runtime_error("unknown time precision");
}

model::Message message_of(const ordered_json& j) {
    model::Message m;
    m.id = text(j, "id");
    m.service = service_of(text(j, "service"));
    m.time_utc_ms = j.at("time_utc_ms").get<std::int64_t>();
    m.time_precision = precision_of(j);
    m.direction = direction_of(text(j, "direction"));
    m.sender = text(j, "sender");
    m.sender_name = optional_text(j, "sender_name");
    m.text = text(j, "text");
    m.text_unreadable = flag(j, "text_unreadable");
    for (const auto& a : j.at("attachments")) {
        model::Attachment att;
        att.stage_name = optional_text(a, "stage_name").value_or("");
        // A staged file is named by its digest, inside the stage: nothing else
        // may be read or copied as one.
        if (!att.stage_name.empty() && !is_staged_attachment_name(att.stage_name))
            throw std::runtime_error("an attachment's stage name is not a staged file's name");
        att.original_name = text(a, "original_name");
        att.mime_type = text(a, "mime_type");
        att.size_bytes = optional_number<std::uint64_t>(a, "size_bytes");
        att.sha256 = optional_text(a, "sha256").value_or("");
        att.missing = flag(a, "missing");
        m.attachments.push_back(std::move(att));
    }
    for (const auto& r : j.at("reactions")) {
        model::Reaction reaction;
        reaction.kind = text(r, "kind");
        reaction.emoji = optional_text(r, "emoji");
        reaction.sender = text(r, "sender");
        reaction.time_utc_ms = optional_number<std::int64_t>(r, "time_utc_ms").value_or(0);
        m.reactions.push_back(std::move(reaction));
    }
    m.edited = flag(j, "edited");
    m.edited_utc_ms = optional_number<std::int64_t>(j, "edited_utc_ms");
    if (auto it = j.find("edit_history"); it != j.end()) {
        for (const auto& e : *it) {
            model::EditVersion v;
            v.time_utc_ms = optional_number<std::int64_t>(e, "time_utc_ms");
            v.text = text(e, "text");
            m.edit_history.push_back(std::move(v));
        }
    }
    m.unsent = flag(j, "unsent");
    m.unsent_utc_ms = optional_number<std::int64_t>(j, "unsent_utc_ms");
    if (auto it = j.find("system_event"); it != j.end() && !it->is_null()) {
        m.system_event = model::SystemEvent{text(*it, "kind"), text(*it, "text")};
    }
    return m;
}

model::Conversation conversation_of(const ordered_json& j) {
    model::Conversation c;
    c.id = text(j, "id");
    c.channel = text(j, "channel");
    std::string kind = text(j, "kind");
    if (kind == model::to_text(model::ConversationKind::group)) {
        c.kind = model::ConversationKind::group;
    } else if (kind == model::to_text(model::ConversationKind::one_to_one)) {
        c.kind = model::ConversationKind::one_to_one;
    } else {
        throw std::runtime_error("unknown conversation kind");
    }
    c.title = optional_text(j, "title");
    for (const auto& p : j.at("participants")) {
        model::Participant participant;
        participant.id = text(p, "id");
        participant.handle = text(p, "handle");
        participant.display_name = optional_text(p, "display_name");
        participant.is_contact = flag(p, "is_contact");
        c.participants.push_back(std::move(participant));
    }
    return c;
}

model::SourceDescription source_of(const ordered_json& j) {
    model::SourceDescription s;
    s.channel = text(j, "channel");
    s.kind = text(j, "kind");
    s.description = text(j, "description");
    s.path = optional_text(j, "path");
    s.device_name = optional_text(j, "device_name");
    s.product_version = optional_text(j, "product_version");
    s.backup_time_utc_ms = optional_number<std::int64_t>(j, "backup_time_utc_ms");
    s.self_name = optional_text(j, "self_name");
    s.self_name_unconfirmed = flag(j, "self_name_unconfirmed");
    s.time_zone = optional_text(j, "time_zone");
    return s;
}

}  // namespace

EngineResult<StagedExtract> read_staged_extract(const fs::path& stage) {
    auto stage_text =
        read_small_file(stage / "consumer_stage.json", kMaxStageJson, "invalid_extract_structure");
    if (!stage_text) return fail(structure("consumer_stage.json cannot be read"));
    std::string expected_sha;
    try {
        ordered_json record = ordered_json::parse(*stage_text);
        if (record.at("schema") != "palvatrenook_consumer_stage_v1" ||
            record.at("status") != "complete")
            return fail(structure("the stage is not complete"));
        expected_sha = record.at("extract_json_sha256").get<std::string>();
    } catch (const std::exception&) {
        return fail(structure("consumer_stage.json is malformed"));
    }

    // A delivery takes the messages out of its stage and leaves the record
    // and the receipts: such a stage is spent, not broken.
    if (entry_kind(stage / "extract.json") == FileKind::missing &&
        entry_kind(stage / kReceiptsFileName) == FileKind::regular)
        return fail(request_error("consumer_stage_compacted",
                                  "This extraction was already delivered and its messages were "
                                  "removed from the private stage. Extract the conversation "
                                  "again."));
    auto opened = open_regular_file(stage / "extract.json", "invalid_extract_json");
    if (!opened) return fail(std::move(opened).error());
    // Read as a stream and hashed as it is read: the digest is compared before
    // anything read is used.
    HashedFileStream file(*opened, kMaxExtractJson);
    std::istream extract_stream(&file);

    StagedExtract out;
    std::vector<std::string> keys(16);
    std::vector<model::Message> messages;
    std::vector<model::Conversation> conversations;
    auto in = [&](int depth, const char* a, const char* b, const char* c) {
        return depth >= 6 && keys[1] == a && keys[3] == b && keys[5] == c;
    };
    std::size_t message_count = 0;
    bool structure_ok = true;
    std::string detail;
    try {
        ordered_json head = ordered_json::parse(
            extract_stream,
            [&](int depth, ordered_json::parse_event_t event, ordered_json& parsed) {
                if ((event == ordered_json::parse_event_t::object_start ||
                     event == ordered_json::parse_event_t::array_start) &&
                    depth >= kMaxExtractDepth)
                    throw std::runtime_error("nested too deep");
                if (event == ordered_json::parse_event_t::key) {
                    if (depth >= 0 && depth < static_cast<int>(keys.size()))
                        keys[static_cast<std::size_t>(depth)] = parsed.get<std::string>();
                    return true;
                }
                if (event != ordered_json::parse_event_t::object_end) return true;
                if (depth == 6 && in(depth, "channels", "conversations", "messages")) {
                    if (++message_count > model::kMaxExtractMessages)
                        throw std::runtime_error("more messages than an extraction holds");
                    messages.push_back(message_of(parsed));
                    return false;
                }
                if (depth == 4 && keys[1] == "channels" && keys[3] == "conversations") {
                    model::Conversation c = conversation_of(parsed);
                    c.messages = std::move(messages);
                    messages.clear();
                    conversations.push_back(std::move(c));
                    return false;
                }
                if (depth == 2 && keys[1] == "channels") {
                    model::ChannelExtract channel;
                    channel.channel = text(parsed, "channel");
                    channel.conversations = std::move(conversations);
                    conversations.clear();
                    out.document.channels.push_back(std::move(channel));
                    return false;
                }
                return true;
            });
        if (head.at("schema") != model::kExtractSchema) structure_ok = false;
        out.document.selection = head.at("selection");
        out.contact_name = optional_text(head, "contact_name");
        if (auto it = head.find("contact_number_in_source"); it != head.end())
            out.contact_number_in_source = it->get<bool>();
        out.generated_utc_ms = optional_number<std::int64_t>(head, "generated_utc_ms");
        for (const auto& s : head.at("sources")) {
            model::SourceDescription source = source_of(s);
            for (auto& channel : out.document.channels)
                if (channel.channel == source.channel) channel.sources.push_back(source);
        }
    } catch (const nlohmann::json::parse_error&) {
        if (file.over_bound())
            return fail(request_error("invalid_extract_json",
                                      "extract.json is larger than a stage can hold."));
        if (file.read_failed())
            return fail(request_error("invalid_extract_json", "extract.json cannot be read."));
        if (file.finish_hex() != expected_sha) return fail(mismatch());
        return fail(request_error("invalid_extract_json", "extract.json is not valid JSON."));
    } catch (const std::exception& e) {
        structure_ok = false;
        detail = e.what();
    }
    // What was read counts only when the whole file is the one the stage recorded.
    if (file.over_bound())
        return fail(
            request_error("invalid_extract_json", "extract.json is larger than a stage can hold."));
    if (file.read_failed())
        return fail(request_error("invalid_extract_json", "extract.json cannot be read."));
    if (file.finish_hex() != expected_sha) return fail(mismatch());
    if (!structure_ok)
        return fail(
            structure("unexpected content in extract.json (" + detail.substr(0, 200) + ")"));
    return out;
}

}  // namespace pv::engine
