#include "ios/whatsapp_ios_reader.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/utf8.h"
#include "ios/apple_time.h"
#include "ios/backup_source.h"
#include "ios/ios_backup.h"
#include "model/display_name.h"

namespace pv::engine::ios {

namespace {

namespace fs = std::filesystem;
using model::Conversation;
using model::ConversationKind;
using model::Message;

constexpr const char* kDomain = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
constexpr ErrorCode kUnreadable = "source_snapshot_unreadable";
constexpr const char* kContactParticipant = "contact";

enum SessionType { kDirect = 0, kGroup = 1 };
enum MessageType {
    kText = 0,
    kImage = 1,
    kVideo = 2,
    kAudio = 3,
    kContactCard = 4,
    kLocation = 5,
    kGroupEvent = 6,
    kLink = 7,
    kDocument = 8,
    kStatus = 10,
    kGif = 11,
    kDeleted = 14,
    kSticker = 15,
};

std::string column_or_null(const std::set<std::string>& columns, const char* name) {
    return columns.count(name) ? std::string(name) : std::string("NULL");
}

bool is_media(std::int64_t type) {
    switch (type) {
        case kImage:
        case kVideo:
        case kAudio:
        case kDocument:
        case kGif:
        case kSticker:
            return true;
        default:
            return false;
    }
}

const char* media_mime(std::int64_t type) {
    switch (type) {
        case kImage:
            return "image/jpeg";
        case kVideo:
        case kGif:
            return "video/mp4";
        case kAudio:
            return "audio/ogg";
        case kSticker:
            return "image/webp";
        default:
            return "";
    }
}

class WhatsAppReader {
  public:
    WhatsAppReader(ChannelContext& context, IosBackup& backup, SqliteDb& db)
        : context_(context), backup_(backup), db_(db) {}

    EngineStatus load_lids(SqliteDb& lid_db);
    EngineResult<model::ChannelExtract> read();

  private:
    bool jid_is_contact(const std::string& jid) const;
    std::optional<std::string> jid_phone(const std::string& jid) const;
    EngineStatus load_group_members();
    EngineStatus read_session(std::int64_t session, ConversationKind kind, Conversation& out);
    EngineResult<std::string> participant_for(Conversation& c, const std::string& jid,
                                              const std::optional<std::string>& name);

    ChannelContext& context_;
    IosBackup& backup_;
    SqliteDb& db_;
    std::unordered_map<std::string, std::string> lid_phone_;
    // Group member rows: Z_PK -> (session, jid, name). Names here and in
    // participant_for are as they may be shown (model::optional_display_name):
    // none, or not empty.
    struct Member {
        std::int64_t session;
        std::string jid;
        std::optional<std::string> name;
    };
    std::unordered_map<std::int64_t, Member> members_;
    std::set<std::string> message_columns_;
    std::set<std::string> media_columns_;
    std::optional<DomainIndex> media_index_;
    std::uint64_t cut_texts_ = 0;  // texts longer than any message, kept up to the bound
};

std::string bare_lid(std::string lid) {
    if (auto at = lid.find('@'); at != std::string::npos) lid.resize(at);
    return lid;
}

EngineStatus WhatsAppReader::load_lids(SqliteDb& lid_db) {
    auto columns = lid_db.columns("ZWAPHONENUMBERLIDPAIR");
    if (!columns) return fail(std::move(columns).error());
    if (!columns->count("ZLID") || !columns->count("ZPHONENUMBER")) return Ok{};
    auto stmt = lid_db.prepare("SELECT ZLID, ZPHONENUMBER FROM ZWAPHONENUMBERLIDPAIR");
    if (!stmt) return fail(std::move(stmt).error());
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        if (stmt->is_null(0) || stmt->is_null(1)) continue;
        lid_phone_[bare_lid(stmt->text(0))] = stmt->text(1);
    }
    return Ok{};
}

// "<digits>@s.whatsapp.net" is a number; "<id>@lid" is one through LID.sqlite.
std::optional<std::string> WhatsAppReader::jid_phone(const std::string& jid) const {
    auto at = jid.find('@');
    if (at == std::string::npos) return std::nullopt;
    std::string user = jid.substr(0, at);
    std::string server = jid.substr(at + 1);
    if (auto colon = user.find(':'); colon != std::string::npos) user.resize(colon);
    std::string digits;
    if (server == "s.whatsapp.net") {
        digits = user;
    } else if (server == "lid") {
        auto it = lid_phone_.find(user);
        if (it == lid_phone_.end()) return std::nullopt;
        digits = it->second;
    } else {
        return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    return digits[0] == '+' ? digits : "+" + digits;
}

bool WhatsAppReader::jid_is_contact(const std::string& jid) const {
    auto phone = jid_phone(jid);
    return phone && context_.selection.contact.matches(*phone);
}

EngineStatus WhatsAppReader::load_group_members() {
    auto found = db_.columns("ZWAGROUPMEMBER");
    if (!found) return fail(std::move(found).error());
    const auto& columns = *found;
    if (!columns.count("Z_PK") || !columns.count("ZMEMBERJID")) return Ok{};
    auto stmt =
        db_.prepare("SELECT Z_PK, " + column_or_null(columns, "ZCHATSESSION") + ", ZMEMBERJID, " +
                    column_or_null(columns, "ZCONTACTNAME") + " FROM ZWAGROUPMEMBER");
    if (!stmt) return fail(std::move(stmt).error());
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        members_[stmt->integer(0)] = {stmt->integer(1), to_valid_utf8(stmt->text(2)),
                                      model::optional_display_name(stmt->optional_text(3))};
    }
    return Ok{};
}

EngineResult<std::string> WhatsAppReader::participant_for(Conversation& c, const std::string& jid,
                                                          const std::optional<std::string>& name) {
    for (auto& p : c.participants) {
        if (p.handle == jid) {
            if (!p.display_name && name) {
                p.display_name = name;
                if (auto taken = context_.budget.take_text(*p.display_name); !taken) {
                    return fail(std::move(taken).error());
                }
            }
            return p.id;
        }
    }
    std::string id = "m" + std::to_string(c.participants.size() + 1);
    c.participants.push_back({id, jid, name, jid_is_contact(jid)});
    if (auto taken = context_.budget.take(c.participants.back()); !taken) {
        return fail(std::move(taken).error());
    }
    return id;
}

EngineStatus WhatsAppReader::read_session(std::int64_t session, ConversationKind kind,
                                          Conversation& out) {
    const auto& cols = message_columns_;
    std::string media_join;
    std::string media_select = "NULL, NULL, NULL";
    auto item = [&](const char* name) {
        return media_columns_.count(name) ? std::string("i.") + name : std::string("NULL");
    };
    if (media_columns_.count("Z_PK")) {
        if (cols.count("ZMEDIAITEM")) {
            media_join = " LEFT JOIN ZWAMEDIAITEM i ON i.Z_PK = m.ZMEDIAITEM";
        } else if (media_columns_.count("ZMESSAGE")) {
            media_join = " LEFT JOIN ZWAMEDIAITEM i ON i.ZMESSAGE = m.Z_PK";
        }
        if (!media_join.empty()) {
            media_select =
                item("ZMEDIALOCALPATH") + ", " + item("ZTITLE") + ", " + item("ZFILESIZE");
        }
    }
    auto m = [&](const char* name) {
        return cols.count(name) ? std::string("m.") + name : std::string("NULL");
    };
    std::string sql = "SELECT m.Z_PK, " + m("ZISFROMME") + ", " + m("ZMESSAGETYPE") + ", " +
                      m("ZGROUPMEMBER") + ", " + m("ZMESSAGEDATE") + ", " + m("ZFROMJID") + ", " +
                      (cols.count("ZTEXT") ? bounded_text_sql("m.ZTEXT", kMaxMessageTextBytes)
                                           : std::string("NULL")) +
                      ", " + m("ZPUSHNAME") + ", " + media_select + " FROM ZWAMESSAGE m" +
                      media_join + " WHERE m.ZCHATSESSION = ? ORDER BY m.ZMESSAGEDATE, m.Z_PK";
    auto stmt = db_.prepare(sql);
    if (!stmt) return fail(std::move(stmt).error());
    stmt->bind(1, session);
    std::int64_t last_pk = -1;
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        std::int64_t pk = stmt->integer(0);
        // A message with several media rows yields one message.
        bool same_message = pk == last_pk;
        last_pk = pk;
        double seconds = stmt->real(4);
        std::int64_t time_ms = apple_seconds_to_utc_ms(seconds);
        if (!context_.selection.dates.contains(time_ms)) continue;
        std::int64_t type = stmt->integer(2);
        if (!same_message) {
            Message message;
            message.id = "whatsapp_ios:" + std::to_string(pk);
            message.service = model::Service::whatsapp;
            message.time_utc_ms = time_ms;
            bool from_me = stmt->integer(1) != 0;
            message.direction = from_me ? model::Direction::sent : model::Direction::received;
            if (from_me) {
                message.sender = model::kSelfSender;
            } else if (kind == ConversationKind::one_to_one) {
                message.sender = kContactParticipant;
            } else {
                std::string jid;
                std::optional<std::string> name =
                    model::optional_display_name(stmt->optional_text(7));
                if (!stmt->is_null(3)) {
                    auto member = members_.find(stmt->integer(3));
                    if (member != members_.end()) {
                        jid = member->second.jid;
                        if (member->second.name) name = member->second.name;
                    }
                }
                if (jid.empty()) jid = to_valid_utf8(stmt->text(5));
                if (!jid.empty()) {
                    auto sender = participant_for(out, jid, name);
                    if (!sender) return fail(std::move(sender).error());
                    message.sender = std::move(sender).value();
                }
                if (name) message.sender_name = name;
            }
            auto past = db_.text_past_bound(*stmt, 6, "ZWAMESSAGE", "ZTEXT", "Z_PK", pk,
                                            kMaxMessageTextBytes);
            std::string_view text = stmt->text_view(6);
            if (past) {
                text = past->kept;
                if (!text.empty()) ++cut_texts_;
                message.text_unreadable = !past->readable;
            }
            message.text = to_valid_utf8(text);
            if (type == kDeleted) {
                message.unsent = true;
                message.text.clear();
            } else if (type == kGroupEvent || type == kStatus) {
                model::SystemEvent event;
                event.kind = type == kGroupEvent ? "group_event" : "notice";
                event.text = message.text.empty() ? "A conversation notice." : message.text;
                message.system_event = std::move(event);
            } else if (type == kLocation && message.text.empty()) {
                message.text = "Location";
            }
            if (auto taken = context_.budget.take(message); !taken) return taken;
            out.messages.push_back(std::move(message));
        }
        if (is_media(type) || !stmt->is_null(8)) {
            model::Attachment attachment;
            std::string local = to_valid_utf8(stmt->text(8));
            attachment.original_name =
                !local.empty() ? fs::path(local).filename().string() : to_valid_utf8(stmt->text(9));
            if (type == kDocument && !stmt->is_null(9) && !stmt->text(9).empty()) {
                std::string title = to_valid_utf8(stmt->text(9));
                if (title.find('.') != std::string::npos) attachment.original_name = title;
            }
            attachment.mime_type = media_mime(type);
            if (!stmt->is_null(10) && stmt->integer(10) > 0) {
                attachment.size_bytes = static_cast<std::uint64_t>(stmt->integer(10));
            }
            attachment.missing = true;
            if (!local.empty()) {
                if (!media_index_) {
                    auto index = backup_.index_domain(kDomain, "Message/");
                    if (!index) return fail(std::move(index).error());
                    media_index_ = std::move(index).value();
                }
                std::string relative = local.rfind("Message/", 0) == 0 ? local : "Message/" + local;
                auto range = media_index_->files.equal_range(relative);
                auto count = std::distance(range.first, range.second);
                if (count > 1) {
                    return fail(source_error("ambiguous_backup_media",
                                             "The backup lists a WhatsApp media file twice."));
                }
                if (count == 1) {
                    auto stored =
                        backup_.stored_file(range.first->second, "unsafe_attachment_source");
                    if (!stored) return fail(std::move(stored).error());
                    if (stored->first == StoredFile::present) {
                        attachment.source_folder = backup_.path();
                        attachment.source_path = stored->second;
                        attachment.missing = false;
                    }
                }
            }
            if (attachment.original_name.empty()) attachment.original_name = "attachment";
            if (auto taken = context_.budget.take(attachment); !taken) return taken;
            out.messages.back().attachments.push_back(std::move(attachment));
        }
    }
    return Ok{};
}

EngineResult<model::ChannelExtract> WhatsAppReader::read() {
    model::ChannelExtract extract;
    extract.channel = kChannelWhatsAppIos;
    auto sessions_found = db_.columns("ZWACHATSESSION");
    if (!sessions_found) return fail(std::move(sessions_found).error());
    const auto& session_columns = *sessions_found;
    for (auto [table, into] :
         {std::pair{"ZWAMESSAGE", &message_columns_}, std::pair{"ZWAMEDIAITEM", &media_columns_}}) {
        auto found = db_.columns(table);
        if (!found) return fail(std::move(found).error());
        *into = std::move(found).value();
    }
    if (session_columns.empty() || message_columns_.empty()) {
        return fail(source_error(kUnreadable, "ChatStorage.sqlite does not hold WhatsApp chats."));
    }
    if (!session_columns.count("Z_PK") || !session_columns.count("ZCONTACTJID") ||
        !message_columns_.count("ZCHATSESSION") || !message_columns_.count("ZMESSAGEDATE")) {
        return fail(source_error("source_snapshot_unsupported_file",
                                 "ChatStorage.sqlite is from a WhatsApp version this program does "
                                 "not read: its chats are kept in another layout."));
    }
    if (auto ok = load_group_members(); !ok) return fail(std::move(ok).error());
    auto stmt = db_.prepare(
        "SELECT Z_PK, ZCONTACTJID, " + column_or_null(session_columns, "ZPARTNERNAME") + ", " +
        column_or_null(session_columns, "ZSESSIONTYPE") + " FROM ZWACHATSESSION ORDER BY Z_PK");
    if (!stmt) return fail(std::move(stmt).error());
    struct Session {
        std::int64_t pk;
        std::string jid;
        std::optional<std::string> name;
        std::int64_t type;
    };
    std::vector<Session> sessions;
    for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        sessions.push_back({stmt->integer(0), to_valid_utf8(stmt->text(1)),
                            model::optional_display_name(stmt->optional_text(2)),
                            stmt->integer(3)});
    }
    for (const auto& s : sessions) {
        if (s.type == kDirect && context_.selection.include_direct_chats && jid_is_contact(s.jid)) {
            Conversation c{"whatsapp_ios:chat:" + std::to_string(s.pk),
                           kChannelWhatsAppIos,
                           ConversationKind::one_to_one,
                           std::nullopt,
                           {},
                           {}};
            c.participants.push_back({kContactParticipant, s.jid, s.name, true});
            if (auto taken = context_.budget.take(c.participants.back()); !taken) {
                return fail(std::move(taken).error());
            }
            if (s.name && !extract.contact_name) extract.contact_name = s.name;
            if (auto ok = read_session(s.pk, ConversationKind::one_to_one, c); !ok) {
                return fail(std::move(ok).error());
            }
            extract.conversations.push_back(std::move(c));
        } else if (s.type == kGroup && context_.selection.include_group_chats) {
            bool member = std::any_of(members_.begin(), members_.end(), [&](const auto& entry) {
                return entry.second.session == s.pk && jid_is_contact(entry.second.jid);
            });
            Conversation c{"whatsapp_ios:chat:" + std::to_string(s.pk),
                           kChannelWhatsAppIos,
                           ConversationKind::group,
                           std::nullopt,
                           {},
                           {}};
            // A group is read before it is known whether the person is in
            // it; what a group left out took is given back.
            const MessageBudget before = context_.budget;
            if (s.name) {
                c.title = s.name;
                if (auto taken = context_.budget.take_text(*c.title); !taken) {
                    return fail(std::move(taken).error());
                }
            }
            for (const auto& [pk, m] : members_) {
                if (m.session != s.pk) continue;
                if (auto added = participant_for(c, m.jid, m.name); !added) {
                    return fail(std::move(added).error());
                }
            }
            if (auto ok = read_session(s.pk, ConversationKind::group, c); !ok) {
                return fail(std::move(ok).error());
            }
            // Without member rows, the person's own messages show membership.
            if (!member) {
                member = std::any_of(c.participants.begin(), c.participants.end(),
                                     [](const auto& p) { return p.is_contact; });
            }
            if (member) {
                extract.conversations.push_back(std::move(c));
            } else {
                context_.budget = before;
            }
        }
    }
    std::vector<std::string> notes;
    if (cut_texts_ > 0) notes.push_back(cut_texts_note(cut_texts_));
    extract.sources.push_back(describe_source(backup_, kChannelWhatsAppIos, "WhatsApp", notes));
    return extract;
}

}  // namespace

EngineResult<model::ChannelExtract> read_whatsapp_ios(ChannelContext& context) {
    auto backup =
        IosBackup::open(context.request.backup_path.value_or(""), context.work, context.trace);
    if (!backup) return fail(std::move(backup).error());
    auto snapshot = (*backup)->snapshot_database(kDomain, "ChatStorage.sqlite", false);
    if (!snapshot) return fail(std::move(snapshot).error());
    if (!*snapshot) {
        // WhatsApp is not in this backup: nothing to extract from it.
        model::ChannelExtract extract;
        extract.channel = kChannelWhatsAppIos;
        auto source = describe_source(**backup, kChannelWhatsAppIos, "WhatsApp");
        source.description =
            "WhatsApp is not in this iPhone backup" + notes_text((*backup)->snapshot_notes());
        extract.sources.push_back(std::move(source));
        return extract;
    }
    auto db = SqliteDb::open((*snapshot)->copy(), kUnreadable, (*snapshot)->label());
    if (!db) return fail(std::move(db).error());
    WhatsAppReader reader(context, **backup, *db);
    auto lid = (*backup)->snapshot_database(kDomain, "LID.sqlite", false, true);
    if (!lid) return fail(std::move(lid).error());
    if (*lid) {
        auto lid_db = SqliteDb::open((*lid)->copy(), kUnreadable, (*lid)->label());
        if (!lid_db) return fail(std::move(lid_db).error());
        if (auto ok = reader.load_lids(*lid_db); !ok) return fail(std::move(ok).error());
    }
    auto extract = reader.read();
    if (!extract) return fail(std::move(extract).error());
    StageTimer verify(context.trace, "snapshot_verify");
    if (auto ok = (*backup)->verify_snapshots(); !ok) return fail(std::move(ok).error());
    verify.complete();
    return extract;
}

}  // namespace pv::engine::ios
