#include "support/ios_fixture.h"

#include <openssl/sha.h>
#include <plist/plist.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/utc_time.h"
#include "support/ios_schemas.h"

namespace pv::engine::testing {

namespace fs = std::filesystem;

namespace {

sqlite3* db(void* p) {
    return static_cast<sqlite3*>(p);
}

void exec(void* handle, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db(handle), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("fixture SQL failed: " + message + " in " + sql);
    }
}

void* open_db(const fs::path& path) {
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) throw std::runtime_error("open failed");
    return handle;
}

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(void* handle, const std::string& sql) {
        if (sqlite3_prepare_v2(db(handle), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            throw std::runtime_error("prepare failed: " + sql + ": " + sqlite3_errmsg(db(handle)));
        }
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt& text(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& opt_text(int i, const std::optional<std::string>& v) {
        if (v) return text(i, *v);
        sqlite3_bind_null(s, i);
        return *this;
    }
    Stmt& blob(int i, const std::string& v) {
        sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& integer(int i, std::int64_t v) {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    Stmt& real(int i, double v) {
        sqlite3_bind_double(s, i, v);
        return *this;
    }
    void run() {
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error("step failed");
    }
};

const char* product_version(IosVersion version) {
    switch (version) {
        case IosVersion::ios6:
            return "6.1.6";
        case IosVersion::ios9:
            return "9.2.1";
        case IosVersion::ios10:
            return "10.2";
        case IosVersion::ios11:
            return "11.2";
        case IosVersion::ios16:
            return "16.4";
    }
    return "11.2";
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// From here on the connection's changes stay in the write-ahead log: no
// checkpoint while it is open, nor when it closes.
void begin_log(void* handle) {
    exec(handle, "COMMIT");
    exec(handle, "PRAGMA journal_mode=WAL");
    exec(handle, "PRAGMA wal_autocheckpoint=0");
    sqlite3_db_config(db(handle), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    exec(handle, "BEGIN");
}

// The database's files as a reader would find them now: the file and, in
// write-ahead mode, its "-wal" and "-shm" (suffix -> bytes).
std::vector<std::pair<std::string, std::string>> database_files(void* handle, const fs::path& path,
                                                                bool logged) {
    exec(handle, "COMMIT");
    std::vector<std::pair<std::string, std::string>> files{{"", read_file(path)}};
    if (logged) {
        files.emplace_back("-wal", read_file(path.string() + "-wal"));
        files.emplace_back("-shm", read_file(path.string() + "-shm"));
    }
    sqlite3_close(db(handle));
    return files;
}

void write_plist(const fs::path& path, plist_t root) {
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    write_file(path, std::string(bin, length));
    std::free(bin);
}

}  // namespace

std::string sha1_hex(const std::string& text) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0f]);
    }
    return hex;
}

fs::path stored_file(const fs::path& backup, const std::string& domain,
                     const std::string& relative_path) {
    std::string id = sha1_hex(domain + "-" + relative_path);
    return backup / id.substr(0, 2) / id;
}

void alter_database(const fs::path& database, const std::string& statements) {
    void* handle = open_db(database);
    try {
        exec(handle, statements);
    } catch (...) {
        sqlite3_close(db(handle));
        throw;
    }
    sqlite3_close(db(handle));
}

std::int64_t sms_date(IosVersion version, std::int64_t utc) {
    std::int64_t since_2001_ms = utc - kAppleEpochOffsetSeconds * 1000;
    bool nanoseconds = version == IosVersion::ios11 || version == IosVersion::ios16;
    return nanoseconds ? since_2001_ms * 1'000'000 : floor_div(since_2001_ms, 1000);
}

std::int64_t utc_ms(const std::string& day, int hour, int minute, int second, int ms) {
    return *parse_day_text(day) * kMsPerDay + hour * 3'600'000LL + minute * 60'000LL +
           second * 1000LL + ms;
}

std::string typedstream_blob(const std::string& text) {
    return typedstream_blob(text, text.size());
}

std::string typedstream_blob(const std::string& text, std::size_t declared_length) {
    std::string blob("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84", 20);
    blob += "\x12NSAttributedString";
    blob.push_back('\0');
    blob += "\x84\x84\x08NSObject";
    blob.push_back('\0');
    blob += "\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01\x2b";
    // A byte below 0x80, else 0x81 and 16 bits or 0x82 and 32 bits, little-endian.
    const int length_bytes = declared_length < 0x80 ? 0 : declared_length <= 0xffff ? 2 : 4;
    if (length_bytes == 0) {
        blob.push_back(static_cast<char>(declared_length));
    } else {
        blob.push_back(length_bytes == 2 ? '\x81' : '\x82');
        for (int i = 0; i < length_bytes; ++i) {
            blob.push_back(static_cast<char>((declared_length >> (8 * i)) & 0xff));
        }
    }
    blob += text;
    blob += "\x86\x84\x02iI\x01";
    blob.push_back(static_cast<char>(text.size() & 0x7f));
    blob += "\x92\x86\x86";
    return blob;
}

IosBackupFixture::IosBackupFixture(fs::path dir, IosVersion version)
    : dir_(std::move(dir)), work_(dir_.string() + ".work"), version_(version) {
    fs::create_directories(dir_);
    fs::create_directories(work_);
    sms_ = open_db(work_ / "sms.db");
    exec(sms_, "PRAGMA journal_mode=DELETE");
    exec(sms_, sms_schema(version));
    exec(sms_, "BEGIN");
}

namespace {

struct Value {
    enum Kind { null, integer, text, blob } kind = null;
    std::int64_t i = 0;
    std::string s;
    static Value of(std::int64_t v) { return {integer, v, {}}; }
    static Value of_text(std::string v) { return {text, 0, std::move(v)}; }
    static Value of_text(const char* v) { return of_text(std::string(v)); }
    static Value of_text(const std::optional<std::string>& v) { return v ? of_text(*v) : Value{}; }
    static Value of_blob(std::string v) { return {blob, 0, std::move(v)}; }
};

// Inserts the columns this schema version has; the others are left out, as
// the phone's own version would not have written them.
std::int64_t insert(void* handle, const std::string& table,
                    const std::vector<std::pair<std::string, Value>>& values) {
    std::set<std::string> columns;
    {
        Stmt info(handle, "SELECT name FROM pragma_table_info('" + table + "')");
        while (sqlite3_step(info.s) == SQLITE_ROW) {
            columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(info.s, 0)));
        }
    }
    std::string names, marks;
    std::vector<const Value*> bound;
    for (const auto& [name, value] : values) {
        if (!columns.count(name)) continue;
        names += (names.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
        bound.push_back(&value);
    }
    Stmt stmt(handle, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
    for (std::size_t i = 0; i < bound.size(); ++i) {
        int index = static_cast<int>(i + 1);
        switch (bound[i]->kind) {
            case Value::null:
                sqlite3_bind_null(stmt.s, index);
                break;
            case Value::integer:
                stmt.integer(index, bound[i]->i);
                break;
            case Value::text:
                stmt.text(index, bound[i]->s);
                break;
            case Value::blob:
                stmt.blob(index, bound[i]->s);
                break;
        }
    }
    stmt.run();
    return sqlite3_last_insert_rowid(db(handle));
}

}  // namespace

std::int64_t IosBackupFixture::add_handle(const std::string& id, const std::string& service) {
    return insert(sms_, "handle",
                  {{"id", Value::of_text(id)},
                   {"country", Value::of_text("us")},
                   {"service", Value::of_text(service)},
                   {"uncanonicalized_id", Value::of_text(id)}});
}

std::int64_t IosBackupFixture::add_chat(int style, const std::string& identifier,
                                        const std::vector<std::int64_t>& members,
                                        const std::string& display_name) {
    std::string guid = "iMessage;" + std::string(style == 43 ? "+" : "-") + ";" + identifier;
    std::int64_t chat = insert(sms_, "chat",
                               {{"guid", Value::of_text(guid)},
                                {"style", Value::of(style)},
                                {"state", Value::of(3)},
                                {"chat_identifier", Value::of_text(identifier)},
                                {"service_name", Value::of_text("iMessage")},
                                {"display_name", Value::of_text(display_name)}});
    for (auto member : members) {
        insert(sms_, "chat_handle_join",
               {{"chat_id", Value::of(chat)}, {"handle_id", Value::of(member)}});
    }
    return chat;
}

std::int64_t IosBackupFixture::add_message(const FixtureMessage& m) {
    auto date = [&](const std::optional<std::int64_t>& v) {
        return Value::of(v ? sms_date(version_, *v) : 0);
    };
    std::int64_t row = insert(
        sms_, "message",
        {{"guid", Value::of_text(m.guid)},
         {"text", Value::of_text(m.text)},
         {"handle_id", Value::of(m.handle)},
         {"service", Value::of_text(m.service)},
         {"date", Value::of(sms_date(version_, m.utc_ms))},
         {"is_from_me", Value::of(m.from_me ? 1 : 0)},
         {"attributedBody",
          m.attributed_text ? Value::of_blob(typedstream_blob(*m.attributed_text)) : Value{}},
         {"associated_message_guid",
          m.associated_guid.empty() ? Value{} : Value::of_text(m.associated_guid)},
         {"associated_message_type", Value::of(m.associated_type)},
         {"message_summary_info", m.summary_info ? Value::of_blob(*m.summary_info) : Value{}},
         {"item_type", Value::of(m.item_type)},
         {"group_title", Value::of_text(m.group_title)},
         {"cache_has_attachments", Value::of(m.attachments.empty() ? 0 : 1)},
         {"date_edited", date(m.edited_utc_ms)},
         {"date_retracted", date(m.retracted_utc_ms)}});
    for (auto chat : m.chats) {
        insert(sms_, "chat_message_join",
               {{"chat_id", Value::of(chat)}, {"message_id", Value::of(row)}});
    }
    for (const auto& a : m.attachments) {
        std::string guid = m.guid + "-" + a.transfer_name;
        std::int64_t attachment =
            insert(sms_, "attachment",
                   {{"guid", Value::of_text(guid)},
                    {"original_guid", Value::of_text(guid)},
                    {"filename", Value::of_text(a.phone_path)},
                    {"mime_type", Value::of_text(a.mime_type)},
                    {"transfer_name", Value::of_text(a.transfer_name)},
                    {"total_bytes",
                     Value::of(a.content ? static_cast<std::int64_t>(a.content->size()) : 1234)}});
        insert(sms_, "message_attachment_join",
               {{"message_id", Value::of(row)}, {"attachment_id", Value::of(attachment)}});
        files_.push_back({"MediaDomain", a.phone_path.substr(2), a.content});
    }
    return row;
}

void IosBackupFixture::add_whatsapp_session(std::int64_t pk, const std::string& jid,
                                            const std::string& name, int type) {
    if (!whatsapp_) {
        whatsapp_ = open_db(work_ / "ChatStorage.sqlite");
        exec(whatsapp_,
             "CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
             " ZCONTACTJID VARCHAR, ZPARTNERNAME VARCHAR, ZSESSIONTYPE INTEGER, ZGROUPINFO INTEGER,"
             " ZLASTMESSAGEDATE TIMESTAMP, ZARCHIVED INTEGER, ZHIDDEN INTEGER);"
             "CREATE TABLE ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
             " ZCHATSESSION INTEGER, ZMEMBERJID VARCHAR, ZCONTACTNAME VARCHAR, ZISADMIN INTEGER);"
             "CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
             " ZCHATSESSION INTEGER, ZISFROMME INTEGER, ZMESSAGETYPE INTEGER, ZGROUPMEMBER INTEGER,"
             " ZMEDIAITEM INTEGER, ZMESSAGEDATE TIMESTAMP, ZSENTDATE TIMESTAMP, ZFROMJID VARCHAR,"
             " ZTOJID VARCHAR, ZTEXT VARCHAR, ZPUSHNAME VARCHAR, ZSTANZAID VARCHAR);"
             "CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER,"
             " ZMESSAGE INTEGER, ZMEDIALOCALPATH VARCHAR, ZTITLE VARCHAR, ZFILESIZE INTEGER,"
             " ZMEDIAURL VARCHAR);"
             "CREATE INDEX ZWAMESSAGE_ZCHATSESSION_INDEX ON ZWAMESSAGE (ZCHATSESSION);");
        exec(whatsapp_, "BEGIN");
        whatsapp_used_ = true;
    }
    Stmt(whatsapp_,
         "INSERT INTO ZWACHATSESSION (Z_PK, ZCONTACTJID, ZPARTNERNAME, ZSESSIONTYPE) VALUES "
         "(?,?,?,?)")
        .integer(1, pk)
        .text(2, jid)
        .text(3, name)
        .integer(4, type)
        .run();
}

void IosBackupFixture::add_whatsapp_member(std::int64_t pk, std::int64_t session,
                                           const std::string& jid, const std::string& name) {
    Stmt(whatsapp_,
         "INSERT INTO ZWAGROUPMEMBER (Z_PK, ZCHATSESSION, ZMEMBERJID, ZCONTACTNAME) VALUES "
         "(?,?,?,?)")
        .integer(1, pk)
        .integer(2, session)
        .text(3, jid)
        .text(4, name)
        .run();
}

std::int64_t IosBackupFixture::add_whatsapp_message(const WhatsAppMessage& m) {
    Stmt stmt(whatsapp_,
              "INSERT INTO ZWAMESSAGE (ZCHATSESSION, ZISFROMME, ZMESSAGETYPE, ZGROUPMEMBER,"
              " ZMESSAGEDATE, ZFROMJID, ZTEXT, ZPUSHNAME) VALUES (?,?,?,?,?,?,?,?)");
    stmt.integer(1, m.session).integer(2, m.from_me ? 1 : 0).integer(3, m.type);
    if (m.group_member) {
        stmt.integer(4, *m.group_member);
    } else {
        sqlite3_bind_null(stmt.s, 4);
    }
    stmt.real(5, m.seconds_since_2001)
        .text(6, m.from_jid)
        .text(7, m.text)
        .opt_text(8, m.push_name)
        .run();
    std::int64_t pk = sqlite3_last_insert_rowid(db(whatsapp_));
    if (m.media_local_path) {
        Stmt(whatsapp_,
             "INSERT INTO ZWAMEDIAITEM (ZMESSAGE, ZMEDIALOCALPATH, ZFILESIZE) VALUES (?,?,?)")
            .integer(1, pk)
            .text(2, *m.media_local_path)
            .integer(3, m.media_content ? static_cast<std::int64_t>(m.media_content->size()) : 99)
            .run();
        std::int64_t media = sqlite3_last_insert_rowid(db(whatsapp_));
        Stmt(whatsapp_, "UPDATE ZWAMESSAGE SET ZMEDIAITEM=? WHERE Z_PK=?")
            .integer(1, media)
            .integer(2, pk)
            .run();
        files_.push_back({"AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
                          "Message/" + *m.media_local_path, m.media_content});
    }
    return pk;
}

void IosBackupFixture::add_lid(const std::string& lid, const std::string& phone) {
    if (!lid_) {
        lid_ = open_db(work_ / "LID.sqlite");
        exec(lid_,
             "CREATE TABLE ZWAPHONENUMBERLIDPAIR (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, "
             "Z_OPT INTEGER, ZTIMESTAMP TIMESTAMP, ZLID VARCHAR, ZPHONENUMBER VARCHAR)");
    }
    Stmt(lid_, "INSERT INTO ZWAPHONENUMBERLIDPAIR (ZLID, ZPHONENUMBER) VALUES (?, ?)")
        .text(1, lid)
        .text(2, phone)
        .run();
}

void IosBackupFixture::add_address_book_person(const std::string& first, const std::string& last,
                                               const std::vector<std::string>& phones,
                                               const std::vector<std::string>& emails,
                                               const std::string& organization) {
    if (!book_) {
        book_ = open_db(work_ / "AddressBook.sqlitedb");
        exec(
            book_,
            "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT,"
            " Middle TEXT, Organization TEXT, Note TEXT);"
            "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property "
            "INTEGER, identifier INTEGER, label INTEGER, value TEXT, guid TEXT);");
    }
    std::int64_t person =
        insert(book_, "ABPerson",
               {{"First", Value::of_text(first)},
                {"Last", Value::of_text(last)},
                {"Organization", organization.empty() ? Value{} : Value::of_text(organization)}});
    for (const auto& phone : phones) {
        insert(book_, "ABMultiValue",
               {{"record_id", Value::of(person)},
                {"property", Value::of(3)},
                {"value", Value::of_text(phone)}});
    }
    for (const auto& email : emails) {
        insert(book_, "ABMultiValue",
               {{"record_id", Value::of(person)},
                {"property", Value::of(4)},
                {"value", Value::of_text(email)}});
    }
}

void IosBackupFixture::add_file(const std::string& domain, const std::string& relative_path,
                                const std::string& content) {
    files_.push_back({domain, relative_path, content});
}

void write_binary_plist_manifest(const fs::path& path, bool encrypted,
                                 const std::string& product_version) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "IsEncrypted", plist_new_bool(encrypted ? 1 : 0));
    plist_dict_set_item(root, "Version", plist_new_string("10.0"));
    plist_dict_set_item(root, "Date", plist_new_date(757382400, 0));
    plist_t lockdown = plist_new_dict();
    plist_dict_set_item(lockdown, "ProductVersion", plist_new_string(product_version.c_str()));
    plist_dict_set_item(lockdown, "DeviceName", plist_new_string("Test iPhone"));
    plist_dict_set_item(root, "Lockdown", lockdown);
    write_plist(path, root);
    plist_free(root);
}

void IosBackupFixture::begin_write_ahead_log(FixtureDatabase database) {
    if (database == FixtureDatabase::sms) {
        begin_log(sms_);
        sms_logged_ = true;
    } else {
        if (!whatsapp_) throw std::runtime_error("no WhatsApp session yet");
        begin_log(whatsapp_);
        whatsapp_logged_ = true;
    }
}

void IosBackupFixture::commit_write_ahead_log(FixtureDatabase database) {
    void* handle = database == FixtureDatabase::sms ? sms_ : whatsapp_;
    exec(handle, "COMMIT");
    exec(handle, "BEGIN");
}

void IosBackupFixture::list_in_manifest_log(const std::string& relative_path) {
    manifest_logged_.push_back(relative_path);
}

void IosBackupFixture::finish(bool encrypted) {
    for (auto& [suffix, bytes] : database_files(sms_, work_ / "sms.db", sms_logged_)) {
        files_.push_back({"HomeDomain", "Library/SMS/sms.db" + suffix, std::move(bytes)});
    }
    sms_ = nullptr;
    const std::string wa = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
    if (whatsapp_) {
        for (auto& [suffix, bytes] :
             database_files(whatsapp_, work_ / "ChatStorage.sqlite", whatsapp_logged_)) {
            files_.push_back({wa, "ChatStorage.sqlite" + suffix, std::move(bytes)});
        }
        whatsapp_ = nullptr;
    }
    if (book_) {
        sqlite3_close(db(book_));
        book_ = nullptr;
        files_.push_back({"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                          read_file(work_ / "AddressBook.sqlitedb")});
    }
    if (lid_) {
        sqlite3_close(db(lid_));
        lid_ = nullptr;
        files_.push_back({wa, "LID.sqlite", read_file(work_ / "LID.sqlite")});
    }
    write_binary_plist_manifest(dir_ / "Manifest.plist", encrypted, product_version(version_));
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "Device Name", plist_new_string("Test iPhone"));
    plist_dict_set_item(info, "Product Version", plist_new_string(product_version(version_)));
    plist_dict_set_item(info, "Last Backup Date", plist_new_date(757382400, 0));
    write_plist(dir_ / "Info.plist", info);
    plist_free(info);
    if (encrypted) {
        write_file(dir_ / "Manifest.db", std::string(4096, '\x5a'));
    } else {
        void* manifest = open_db(work_ / "Manifest.db");
        exec(manifest, manifest_schema());
        exec(manifest, "BEGIN");
        auto list = [&](const Entry& f) {
            std::string id = sha1_hex(f.domain + "-" + f.relative_path);
            Stmt(manifest,
                 "INSERT OR REPLACE INTO Files (fileID, domain, relativePath, flags) VALUES "
                 "(?,?,?,1)")
                .text(1, id)
                .text(2, f.domain)
                .text(3, f.relative_path)
                .run();
        };
        auto logged = [&](const Entry& f) {
            return std::find(manifest_logged_.begin(), manifest_logged_.end(), f.relative_path) !=
                   manifest_logged_.end();
        };
        for (const auto& f : files_) {
            if (!logged(f)) list(f);
        }
        if (!manifest_logged_.empty()) {
            begin_log(manifest);
            for (const auto& f : files_) {
                if (logged(f)) list(f);
            }
        }
        for (auto& [suffix, bytes] :
             database_files(manifest, work_ / "Manifest.db", !manifest_logged_.empty())) {
            write_file(dir_ / ("Manifest.db" + suffix), bytes);
        }
    }
    for (const auto& f : files_) {
        if (!f.content) continue;
        std::string id = sha1_hex(f.domain + "-" + f.relative_path);
        write_file(dir_ / id.substr(0, 2) / id, *f.content);
    }
    fs::remove_all(work_);
}

}  // namespace pv::engine::testing
