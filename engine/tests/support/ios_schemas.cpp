#include "support/ios_schemas.h"

#include <string_view>

namespace pv::engine::testing {

namespace {

using V = IosVersion;

struct Table {
    std::string_view name;
    V since;
    // Table constraints written after the columns, or empty.
    std::string_view constraints;
};

struct Column {
    std::string_view table;
    V since;
    std::string_view definition;
};

// In the order the tables are created; joins after the tables they name.
constexpr Table kTables[] = {
    {"_SqliteDatabaseProperties", V::ios6, "UNIQUE (key)"},
    {"handle", V::ios6, "UNIQUE (id, service)"},
    {"chat", V::ios6, ""},
    {"message", V::ios6, ""},
    {"attachment", V::ios6, ""},
    {"chat_handle_join", V::ios6, "UNIQUE (chat_id, handle_id)"},
    {"chat_message_join", V::ios6, "PRIMARY KEY (chat_id, message_id)"},
    {"message_attachment_join", V::ios6, "UNIQUE (message_id, attachment_id)"},
    {"deleted_messages", V::ios9, ""},
};

// Each column with the first version here that has it. Beside the columns
// the engine reads are a few it never reads, so that a reader picking
// columns by position, or expecting only its own, would show.
constexpr Column kColumns[] = {
    {"_SqliteDatabaseProperties", V::ios6, "key TEXT"},
    {"_SqliteDatabaseProperties", V::ios6, "value TEXT"},

    {"handle", V::ios6, "ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE"},
    {"handle", V::ios6, "id TEXT NOT NULL"},
    {"handle", V::ios6, "country TEXT"},
    {"handle", V::ios6, "service TEXT NOT NULL"},
    {"handle", V::ios6, "uncanonicalized_id TEXT"},

    {"chat", V::ios6, "ROWID INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"chat", V::ios6, "guid TEXT UNIQUE NOT NULL"},
    {"chat", V::ios6, "style INTEGER"},
    {"chat", V::ios6, "state INTEGER"},
    {"chat", V::ios6, "account_id TEXT"},
    {"chat", V::ios6, "properties BLOB"},
    {"chat", V::ios6, "chat_identifier TEXT"},
    {"chat", V::ios6, "service_name TEXT"},
    {"chat", V::ios6, "room_name TEXT"},
    {"chat", V::ios6, "is_archived INTEGER DEFAULT 0"},
    // Chats got names with iOS 9.
    {"chat", V::ios9, "display_name TEXT"},
    {"chat", V::ios9, "group_id TEXT"},
    {"chat", V::ios9, "is_filtered INTEGER DEFAULT 0"},
    {"chat", V::ios11, "ck_sync_state INTEGER DEFAULT 0"},
    {"chat", V::ios11, "original_group_id TEXT"},
    {"chat", V::ios11, "last_read_message_timestamp INTEGER DEFAULT 0"},

    {"message", V::ios6, "ROWID INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"message", V::ios6, "guid TEXT UNIQUE NOT NULL"},
    {"message", V::ios6, "text TEXT"},
    {"message", V::ios6, "replace INTEGER DEFAULT 0"},
    {"message", V::ios6, "handle_id INTEGER DEFAULT 0"},
    {"message", V::ios6, "subject TEXT"},
    {"message", V::ios6, "attributedBody BLOB"},
    {"message", V::ios6, "type INTEGER DEFAULT 0"},
    {"message", V::ios6, "service TEXT"},
    {"message", V::ios6, "account TEXT"},
    {"message", V::ios6, "error INTEGER DEFAULT 0"},
    {"message", V::ios6, "date INTEGER"},
    {"message", V::ios6, "date_read INTEGER"},
    {"message", V::ios6, "date_delivered INTEGER"},
    {"message", V::ios6, "is_delivered INTEGER DEFAULT 0"},
    {"message", V::ios6, "is_from_me INTEGER DEFAULT 0"},
    {"message", V::ios6, "is_read INTEGER DEFAULT 0"},
    {"message", V::ios6, "is_sent INTEGER DEFAULT 0"},
    {"message", V::ios6, "cache_has_attachments INTEGER DEFAULT 0"},
    {"message", V::ios6, "cache_roomnames TEXT"},
    // Group events and audio messages arrived by iOS 9.
    {"message", V::ios9, "is_audio_message INTEGER DEFAULT 0"},
    {"message", V::ios9, "item_type INTEGER DEFAULT 0"},
    {"message", V::ios9, "other_handle INTEGER DEFAULT 0"},
    {"message", V::ios9, "group_title TEXT"},
    {"message", V::ios9, "group_action_type INTEGER DEFAULT 0"},
    {"message", V::ios9, "message_action_type INTEGER DEFAULT 0"},
    // Reactions, app balloons and the summary of edits by iOS 10.
    {"message", V::ios10, "associated_message_guid TEXT DEFAULT NULL"},
    {"message", V::ios10, "associated_message_type INTEGER DEFAULT 0"},
    {"message", V::ios10, "balloon_bundle_id TEXT DEFAULT NULL"},
    {"message", V::ios10, "payload_data BLOB"},
    {"message", V::ios10, "expressive_send_style_id TEXT DEFAULT NULL"},
    {"message", V::ios10, "associated_message_range_location INTEGER DEFAULT 0"},
    {"message", V::ios10, "associated_message_range_length INTEGER DEFAULT 0"},
    {"message", V::ios10, "message_summary_info BLOB"},
    {"message", V::ios11, "ck_sync_state INTEGER DEFAULT 0"},
    {"message", V::ios11, "ck_record_id TEXT DEFAULT NULL"},
    {"message", V::ios11, "destination_caller_id TEXT DEFAULT NULL"},
    // The newest layout: edits, unsent messages and emoji reactions.
    {"message", V::ios16, "thread_originator_guid TEXT DEFAULT NULL"},
    {"message", V::ios16, "date_edited INTEGER DEFAULT 0"},
    {"message", V::ios16, "date_retracted INTEGER DEFAULT 0"},
    {"message", V::ios16, "associated_message_emoji TEXT DEFAULT NULL"},

    {"attachment", V::ios6, "ROWID INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"attachment", V::ios6, "guid TEXT UNIQUE NOT NULL"},
    {"attachment", V::ios6, "created_date INTEGER DEFAULT 0"},
    {"attachment", V::ios6, "filename TEXT"},
    {"attachment", V::ios6, "uti TEXT"},
    {"attachment", V::ios6, "mime_type TEXT"},
    {"attachment", V::ios6, "transfer_state INTEGER DEFAULT 0"},
    {"attachment", V::ios6, "is_outgoing INTEGER DEFAULT 0"},
    // Before iOS 9 an attachment kept neither its sent name nor its size.
    {"attachment", V::ios9, "user_info BLOB"},
    {"attachment", V::ios9, "transfer_name TEXT"},
    {"attachment", V::ios9, "total_bytes INTEGER DEFAULT 0"},
    {"attachment", V::ios10, "is_sticker INTEGER DEFAULT 0"},
    {"attachment", V::ios10, "hide_attachment INTEGER DEFAULT 0"},
    {"attachment", V::ios11, "ck_sync_state INTEGER DEFAULT 0"},
    {"attachment", V::ios11, "original_guid TEXT UNIQUE NOT NULL"},

    {"chat_handle_join", V::ios6, "chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE"},
    {"chat_handle_join", V::ios6, "handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE"},

    {"chat_message_join", V::ios6, "chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE"},
    {"chat_message_join", V::ios6,
     "message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE"},
    {"chat_message_join", V::ios11, "message_date INTEGER DEFAULT 0"},

    {"message_attachment_join", V::ios6,
     "message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE"},
    {"message_attachment_join", V::ios6,
     "attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE"},

    {"deleted_messages", V::ios9, "ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE"},
    {"deleted_messages", V::ios9, "guid TEXT NOT NULL"},
};

}  // namespace

std::string sms_schema(IosVersion version) {
    std::string sql;
    for (const Table& table : kTables) {
        if (table.since > version) continue;
        sql += "CREATE TABLE ";
        sql += table.name;
        sql += " (";
        bool first = true;
        for (const Column& column : kColumns) {
            if (column.table != table.name || column.since > version) continue;
            if (!first) sql += ", ";
            first = false;
            sql += column.definition;
        }
        if (!table.constraints.empty()) {
            sql += ", ";
            sql += table.constraints;
        }
        sql += ");\n";
    }
    return sql;
}

std::string manifest_schema() {
    return "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT,"
           " flags INTEGER, file BLOB);\n"
           "CREATE INDEX FilesDomainIdx ON Files (domain);\n"
           "CREATE INDEX FilesRelativePathIdx ON Files (relativePath);\n"
           "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);\n";
}

}  // namespace pv::engine::testing
