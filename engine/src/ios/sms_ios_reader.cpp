#include "ios/sms_ios_reader.h"

#include <algorithm>
#include <optional>

#include "core/fresh_memory.h"
#include "ios/backup_source.h"
#include "ios/ios_backup.h"
#include "ios/sms_db_reader.h"
#include "render/display_text.h"

namespace pv::engine::ios {

namespace sms_db {

namespace {

constexpr std::int64_t kReserveBound = 1 << 21;
// What a message's strings take from the heap, about: its id and text, the
// guid kept beside it.
constexpr std::size_t kHeapBytesPerMessage = 128;

}  // namespace

EngineResult<model::ChannelExtract> SmsReader::read() {
    auto columns = db_.columns("message");
    if (!columns) return fail(std::move(columns).error());
    message_columns_ = std::move(columns).value();
    if (message_columns_.empty()) {
        return fail(source_error(kUnreadable, "sms.db does not hold a messages table."));
    }
    if (!message_columns_.count("ROWID") || !message_columns_.count("date") ||
        !message_columns_.count("is_from_me")) {
        // iOS 5 and older kept messages by address and flags, with iMessages
        // in madrid_* columns, and had no handle or chat tables.
        bool ios5 = message_columns_.count("madrid_handle") || message_columns_.count("flags");
        return fail(source_error("source_snapshot_unsupported_file",
                                 std::string("sms.db is from an iPhone version this program does "
                                             "not read") +
                                     (ios5 ? " (iOS 5 or older)" : "") +
                                     ": its messages are kept in another layout."));
    }
    if (auto ok = load_handles(); !ok) return fail(std::move(ok).error());
    if (auto ok = load_chats(); !ok) return fail(std::move(ok).error());

    // Every one-to-one chat with the person (phone and e-mail, SMS and
    // iMessage) forms one conversation; each group chat is its own.
    std::string select = message_select(message_columns_);
    conversations_.push_back(
        {"sms_ios:direct",
         kChannelSmsIos,
         ConversationKind::one_to_one,
         std::nullopt,
         {{kContactParticipant, context_.selection.contact.e164(), std::nullopt, true}},
         {}});
    std::optional<LargeHeapSteps> heap_steps;
    if (!person_chats_.empty()) {
        auto stmt = db_.prepare(select +
                                " JOIN chat_message_join j ON j.message_id = m.ROWID "
                                "WHERE j.chat_id = ? ORDER BY m.date, m.ROWID");
        if (!stmt) return fail(std::move(stmt).error());
        // How many rows each chat lists, from the join's index, so that the
        // message lists are made once at their size. Mostly address space is
        // taken for rows the days leave out; past the bound (all chats
        // together) nothing is reserved, so a database that lists far more
        // rows than it holds costs no more than before.
        auto count = db_.prepare("SELECT count(*) FROM chat_message_join WHERE chat_id = ?");
        if (!count) return fail(std::move(count).error());
        std::vector<std::size_t> sizes;
        std::size_t total = 0;
        for (const auto& chat : person_chats_) {
            count->reset();
            count->bind(1, chat.row_id);
            auto row = count->step();
            if (!row) return fail(std::move(row).error());
            sizes.push_back(*row ? static_cast<std::size_t>(std::max<std::int64_t>(
                                       0, std::min<std::int64_t>(count->integer(0), kReserveBound)))
                                 : 0);
            total += sizes.back();
        }
        if (total > static_cast<std::size_t>(kReserveBound)) {
            total = 0;
            sizes.assign(sizes.size(), 0);
        }
        rows_.reserve(total);
        kept_.reserve(total);
        // Without a date range nearly every row listed is kept: the lists
        // are mapped at once, and the messages' strings come from the heap
        // in large steps.
        const bool all_kept =
            !context_.selection.dates.start_utc_ms && !context_.selection.dates.end_utc_ms;
        if (all_kept) {
            map_fresh_memory(kept_.data(), total * sizeof(KeptRow));
            heap_steps.emplace(total * kHeapBytesPerMessage);
        }
        for (std::size_t i = 0; i < person_chats_.size(); ++i) {
            if (!(person_chats_[i].style == kChatStyleGroup ||
                  person_chats_[i].members.size() > 1)) {
                conversations_[0].messages.reserve(conversations_[0].messages.size() + sizes[i]);
            }
        }
        if (all_kept) {
            auto& direct = conversations_[0].messages;
            map_fresh_memory(direct.data(), direct.capacity() * sizeof(Message));
        }
        for (std::size_t i = 0; i < person_chats_.size(); ++i) {
            const auto& chat = person_chats_[i];
            bool group = chat.style == kChatStyleGroup || chat.members.size() > 1;
            std::size_t conversation = 0;
            if (group) {
                conversation = conversations_.size();
                Conversation c{"sms_ios:chat:" + std::to_string(chat.row_id),
                               kChannelSmsIos,
                               ConversationKind::group,
                               chat.display_name,
                               {},
                               {}};
                if (chat.display_name) {
                    if (auto taken = context_.budget.take_text(*chat.display_name); !taken) {
                        return fail(std::move(taken).error());
                    }
                }
                know_people();
                for (auto member : chat.members) {
                    auto it = handles_.find(member);
                    if (it == handles_.end()) continue;
                    std::string id = "h" + std::to_string(it->second.person);
                    if (std::any_of(c.participants.begin(), c.participants.end(),
                                    [&](const auto& p) { return p.id == id; })) {
                        continue;
                    }
                    c.participants.push_back(
                        {std::move(id), it->second.id, std::nullopt, it->second.is_contact});
                    if (auto taken = context_.budget.take(c.participants.back()); !taken) {
                        return fail(std::move(taken).error());
                    }
                }
                conversations_.push_back(std::move(c));
                conversations_.back().messages.reserve(sizes[i]);
                if (all_kept) {
                    map_fresh_memory(conversations_.back().messages.data(),
                                     sizes[i] * sizeof(Message));
                }
            }
            stmt->reset();
            stmt->bind(1, chat.row_id);
            auto ok = read_messages(*stmt, conversation,
                                    group ? ConversationKind::group : ConversationKind::one_to_one);
            if (!ok) return fail(std::move(ok).error());
        }
    }
    // Messages from the person's handles that no chat lists (older databases,
    // or databases without chat tables). Only row ids and dates are read for
    // the handles (the phone's index of handle and date covers them); the
    // rows the chats already gave are dropped unread, and whole rows are read
    // only for those left.
    if (!contact_handles_.empty()) {
        if (auto ok = read_unlisted(select); !ok) return fail(std::move(ok).error());
    }
    if (auto ok = load_attachments(); !ok) return fail(std::move(ok).error());
    if (auto ok = apply_reactions(); !ok) return fail(std::move(ok).error());

    model::ChannelExtract extract;
    extract.channel = kChannelSmsIos;
    std::vector<std::string> notes;
    if (unreadable_texts_ > 0) {
        notes.push_back(render::plural(unreadable_texts_, "message", "messages") +
                        " whose text could not be read");
    }
    if (cut_texts_ > 0) notes.push_back(cut_texts_note(cut_texts_));
    extract.sources.push_back(describe_source(backup_, kChannelSmsIos, "Messages", notes));
    extract.contact_name = contact_name_;
    extract.conversations = std::move(conversations_);
    return extract;
}

}  // namespace sms_db

EngineResult<model::ChannelExtract> read_sms_ios(ChannelContext& context) {
    auto backup =
        IosBackup::open(context.request.backup_path.value_or(""), context.work, context.trace);
    if (!backup) return fail(std::move(backup).error());
    // sms.db, the largest by far, is read while it is copied; whatever fails
    // while it is, the copy's own failure comes first.
    auto snapshot =
        (*backup)->snapshot_database("HomeDomain", "Library/SMS/sms.db", true, false, false, true);
    if (!snapshot) return fail(std::move(snapshot).error());
    auto copy_first = [&](EngineError error) {
        if (auto copied = (*snapshot)->finish_copy(); !copied) return std::move(copied).error();
        return error;
    };
    auto opened = SqliteDb::open((*snapshot)->copy(), sms_db::kUnreadable, (*snapshot)->label(),
                                 (*snapshot)->growing(), (*snapshot)->original_size());
    if (!opened) return fail(copy_first(std::move(opened).error()));
    std::optional<SqliteDb> db(std::move(opened).value());
    sms_db::SmsReader reader(context, **backup, *db);
    // Only names and e-mail handles come from the address book: a backup
    // without it is read all the same.
    auto book = (*backup)->snapshot_database(
        "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", false, false, true);
    if (!book) return fail(copy_first(std::move(book).error()));
    if (*book) {
        auto book_db = SqliteDb::open((*book)->copy(), sms_db::kUnreadable, (*book)->label());
        if (!book_db) return fail(copy_first(std::move(book_db).error()));
        if (auto ok = reader.load_address_book(*book_db); !ok) {
            return fail(copy_first(std::move(ok).error()));
        }
    }
    auto extract = reader.read();
    if (!extract) return fail(copy_first(std::move(extract).error()));
    StageTimer verify(context.trace, "snapshot_verify");
    if (auto ok = (*backup)->verify_snapshots(); !ok) return fail(std::move(ok).error());
    verify.complete();
    // The copy of sms.db, the largest, is read to the end and checked: it is
    // closed and removed while the stage is written.
    db.reset();
    context.work.discard((*snapshot)->copy());
    return extract;
}

}  // namespace pv::engine::ios
