#include "android/sms_android_channel.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "android/sms_backup_reader.h"
#include "android/xml_input_filter.h"
#include "core/freed_memory.h"

namespace pv::engine::android {
namespace {

// Who is behind each address, as the contact matcher reads it: one key for
// every spelling of one number. libphonenumber costs tens of microseconds a
// reading, and a backup names the same few hundred addresses a million times.
// Whether a record is hers at all is asked of every record, other people's
// too; the matcher answers that for nearly every other address without
// reading it as a number, and the answer is kept like a key.
class People {
  public:
    explicit People(const ContactMatcher& contact) : contact_(contact) {}

    ContactMatcher::Person of(const std::string& address) {
        // Text too long for a number is never parsed, and need not be kept.
        if (address.size() > kMaxPhoneNumberLength) return contact_.identify(address);
        Known& known = known_for(address);
        if (!known.person) known.person = contact_.identify(address);
        return *known.person;
    }
    std::string key(const std::string& address) { return of(address).key; }
    bool is_contact(const std::string& address) {
        // A text longer than a written number is answered in about the time
        // a lookup takes, and such texts are seldom seen twice: only what is
        // known already is looked up.
        if (address.size() > kMaxWrittenNumberLength) {
            auto found = known_.find(address);
            return found != known_.end() && found->second.person ? found->second.person->is_contact
                                                                 : contact_.matches(address);
        }
        Known& known = known_for(address);
        if (!known.hers) {
            known.hers = known.person ? known.person->is_contact : contact_.matches(address);
        }
        return *known.hers;
    }

  private:
    struct Known {
        std::optional<ContactMatcher::Person> person;
        std::optional<bool> hers;
    };
    Known& known_for(const std::string& address) {
        auto found = known_.find(address);
        if (found != known_.end()) return found->second;
        if (known_.size() > 100000) known_.clear();
        return known_[address];
    }

    const ContactMatcher& contact_;
    std::unordered_map<std::string, Known> known_;
};

struct ConversationBuilder {
    model::Conversation conversation;
    std::map<std::string, std::string> participant_ids;  // person key -> id
    // A vector grown one message at a time holds up to twice its messages,
    // and more while it moves them: for the person's 600,000 SMS that was
    // most of the engine's memory. The messages wait in blocks instead and
    // go into a vector of their exact size at the end, each block given back
    // as it is emptied. Blocks grow to this many (about 670 KiB), so that a
    // small group costs little.
    static constexpr std::size_t kBlock = 4096;
    std::vector<std::vector<model::Message>> blocks;
    std::size_t message_count = 0;
    // How many of the participants the extraction's budget has counted.
    std::size_t participants_taken = 0;

    void add(model::Message&& message) {
        if (blocks.empty() || blocks.back().size() == kBlock) {
            blocks.emplace_back().reserve(std::clamp<std::size_t>(message_count, 8, kBlock));
        }
        blocks.back().push_back(std::move(message));
        ++message_count;
    }

    template <typename F>
    void each_message(F&& f) const {
        for (const auto& block : blocks) {
            for (const model::Message& message : block) f(message);
        }
    }

    model::Conversation finish() {
        conversation.messages.reserve(message_count);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            std::move(blocks[i].begin(), blocks[i].end(),
                      std::back_inserter(conversation.messages));
            std::vector<model::Message>().swap(blocks[i]);
            if (i % 16 == 15) give_back_freed_memory();
        }
        blocks.clear();
        return std::move(conversation);
    }

    std::string participant_for(const std::string& address, People& people,
                                const std::optional<std::string>& display_name) {
        const ContactMatcher::Person person = people.of(address);
        auto found = participant_ids.find(person.key);
        if (found != participant_ids.end()) return found->second;
        model::Participant participant;
        participant.id = "p" + std::to_string(participant_ids.size() + 1);
        participant.handle = address;
        participant.display_name = display_name;
        participant.is_contact = person.is_contact;
        participant_ids.emplace(person.key, participant.id);
        conversation.participants.push_back(std::move(participant));
        return conversation.participants.back().id;
    }
};

// What Android writes as the sender of the owner's own MMS.
constexpr std::string_view kOwnAddressToken = "insert-address-token";

enum class Box { received, sent, undelivered, unknown };

// Which way a record went. Only SMS type / MMS msg_box 3 to 6 (draft, outbox,
// failed, queued) say a message was never delivered. An MMS whose msg_box is
// missing tells by its PDU type, else by its sender: the owner's token or
// number, or someone who is not among the members "address" names, is the
// owner.
Box box_of(const SmsBackupRecord& record, People& people, const std::set<std::string>& own_keys) {
    if (record.box == 1) return Box::received;
    if (record.box == 2) return Box::sent;
    if (record.box >= 3) return Box::undelivered;
    if (record.kind != SmsBackupRecord::Kind::mms) return Box::unknown;
    if (record.message_type == 128) return Box::sent;
    if (record.message_type == 132) return Box::received;
    if (!record.from_address) return Box::unknown;
    const std::string& from = *record.from_address;
    if (from == kOwnAddressToken) return Box::sent;
    const std::string key = people.key(from);
    if (own_keys.count(key)) return Box::sent;
    if (record.addressed &&
        std::none_of(record.addresses.begin(), record.addresses.end(),
                     [&](const std::string& address) { return people.key(address) == key; })) {
        return Box::sent;
    }
    return Box::received;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

EngineResult<model::ChannelExtract> read_sms_android_channel(ChannelContext& context) {
    const ConsumerRequest& request = context.request;
    const Selection& selection = context.selection;
    WorkDir& work = context.work;
    if (!request.backup_path || request.backup_path->empty()) {
        return fail(source_error("consumer_source_missing",
                                 "the sms_android channel needs an SMS backup file"));
    }
    const std::string& path = *request.backup_path;

    ConversationBuilder direct;
    direct.conversation.id = "sms_android:direct";
    direct.conversation.channel = "sms_android";
    direct.conversation.kind = model::ConversationKind::one_to_one;
    std::map<std::string, ConversationBuilder> groups;  // sorted member keys joined
    std::optional<std::string> contact_name;
    std::uint64_t undelivered = 0;
    std::uint64_t damaged_media = 0;
    std::uint64_t absent_media = 0;

    People people(selection.contact);
    auto is_contact = [&](const std::string& address) { return people.is_contact(address); };
    // The device owner's own number, where sent MMS name it as their sender:
    // groups read from <addr> lists include it among the members.
    std::set<std::string> own_keys;
    SmsBackupHandler handler;
    handler.wanted = [&](const std::vector<std::string>& addresses) {
        return std::any_of(addresses.begin(), addresses.end(), is_contact);
    };
    handler.medium_path = [&] { return work.fresh_path("sms-medium"); };
    handler.record = [&](SmsBackupRecord&& record) -> EngineStatus {
        const Box box = box_of(record, people, own_keys);
        const bool sent = box == Box::sent;
        if (sent && record.kind == SmsBackupRecord::Kind::mms && record.from_address &&
            *record.from_address != kOwnAddressToken) {
            own_keys.insert(people.key(*record.from_address));
        }
        if (box == Box::undelivered) {
            ++undelivered;
            return Ok{};
        }
        if (!selection.dates.contains(record.time_utc_ms)) return Ok{};

        const bool only_contact =
            std::all_of(record.addresses.begin(), record.addresses.end(), is_contact);
        ConversationBuilder* builder = &direct;
        if (!only_contact) {
            std::set<std::string> keys;
            for (const std::string& address : record.addresses) keys.insert(people.key(address));
            std::string joined;
            for (const std::string& key : keys) joined += key + "~";
            auto [it, inserted] = groups.try_emplace(joined);
            builder = &it->second;
            if (inserted) {
                builder->conversation.id = "sms_android:group:" + std::to_string(groups.size());
                builder->conversation.channel = "sms_android";
                builder->conversation.kind = model::ConversationKind::group;
                for (const std::string& address : record.addresses) {
                    builder->participant_for(address, people, std::nullopt);
                }
            }
        } else {
            if (!contact_name && record.contact_name) contact_name = record.contact_name;
            for (const std::string& address : record.addresses) {
                builder->participant_for(address, people, record.contact_name);
            }
        }

        model::Message message;
        message.id = "sms_android:" + std::to_string(record.ordinal);
        message.service =
            record.kind == SmsBackupRecord::Kind::sms ? model::Service::sms : model::Service::mms;
        message.time_utc_ms = record.time_utc_ms;
        if (sent) {
            message.direction = model::Direction::sent;
            message.sender = model::kSelfSender;
        } else if (box == Box::unknown) {
            // Kept, on neither side: the record does not say who wrote it.
            message.direction = model::Direction::unconfirmed;
        } else {
            message.direction = model::Direction::received;
            std::optional<std::string> from;
            if (record.from_address && *record.from_address != kOwnAddressToken) {
                from = record.from_address;
            } else if (record.addresses.size() == 1) {
                from = record.addresses.front();
            }
            if (from) {
                message.sender = builder->participant_for(
                    *from, people, only_contact ? record.contact_name : std::nullopt);
            }
        }
        std::string text = std::move(record.text).value_or("");
        // An MMS subject is part of what the person saw.
        if (record.kind == SmsBackupRecord::Kind::mms && record.subject) {
            text = text.empty() ? *record.subject : *record.subject + "\n" + text;
        }
        message.text = std::move(text);
        for (SmsBackupMedium& medium : record.media) {
            model::Attachment attachment;
            attachment.original_name = medium.name;
            attachment.mime_type = medium.media_type;
            if (medium.file) {
                attachment.size_bytes = medium.size;
                attachment.source_path = *medium.file;
            } else {
                attachment.missing = true;
                ++(medium.damaged ? damaged_media : absent_media);
            }
            message.attachments.push_back(std::move(attachment));
        }
        if (auto taken = context.budget.take(message); !taken) return taken;
        auto& participants = builder->conversation.participants;
        if (auto taken =
                context.budget.take_participants(participants, builder->participants_taken);
            !taken) {
            return taken;
        }
        builder->add(std::move(message));
        return Ok{};
    };

    auto counts = read_sms_backup(path, handler);
    if (!counts) return fail(std::move(counts.error()));

    model::ChannelExtract extract;
    extract.channel = "sms_android";
    extract.contact_name = contact_name;
    if (direct.message_count > 0) {
        extract.conversations.push_back(direct.finish());
    }
    for (auto& [key, builder] : groups) {
        std::set<std::string> senders;
        builder.each_message(
            [&](const model::Message& message) { senders.insert(message.sender); });
        auto& participants = builder.conversation.participants;
        participants.erase(std::remove_if(participants.begin(), participants.end(),
                                          [&](const model::Participant& p) {
                                              return own_keys.count(people.key(p.handle)) != 0 &&
                                                     senders.count(p.id) == 0 && !p.is_contact;
                                          }),
                           participants.end());
        extract.conversations.push_back(builder.finish());
    }

    model::SourceDescription source;
    source.channel = "sms_android";
    source.kind = "android_sms_backup";
    source.path = path;
    std::string description =
        "SMS Backup & Restore file " + std::filesystem::path(path).filename().string();
    std::vector<std::string> notes;
    if (undelivered > 0) {
        notes.push_back(plural(undelivered, "draft, unsent or failed message",
                               "drafts, unsent or failed messages") +
                        " with this person not included");
    }
    if (counts->skipped_undated > 0) {
        notes.push_back(plural(counts->skipped_undated, "record", "records") +
                        " without a usable date skipped");
    }
    if (counts->malformed > 0) {
        notes.push_back(plural(counts->malformed, "malformed record", "malformed records") +
                        " skipped");
    }
    if (counts->oversized > 0) {
        notes.push_back(plural(counts->oversized, "entry", "entries") + " with more than " +
                        std::to_string(XmlInputFilter::kMaxAttributes) + " attributes skipped");
    }
    if (counts->replaced_characters > 0) {
        notes.push_back(
            plural(counts->replaced_characters, "unreadable character", "unreadable characters") +
            " replaced by U+FFFD");
    }
    if (counts->truncated) {
        notes.push_back(counts->broken_off
                            ? "the file ends early; the record it breaks off in could not be read"
                            : "the file ends early");
    }
    if (damaged_media > 0) {
        notes.push_back(plural(damaged_media, "attachment", "attachments") +
                        " could not be decoded");
    }
    if (absent_media > 0) {
        notes.push_back(plural(absent_media, "attachment has", "attachments have") +
                        " no data in the file");
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        description += (i == 0 ? " (" : "; ") + notes[i];
    }
    if (!notes.empty()) description += ")";
    source.description = description;
    extract.sources.push_back(std::move(source));
    return extract;
}

}  // namespace pv::engine::android
