// Synthetic iPhone backups laid out as several iOS versions write them:
// Manifest.plist and Info.plist (binary), Manifest.db, files stored under
// their SHA-1 fileIDs, sms.db with the columns of the chosen iOS version
// (support/ios_schemas.h), and WhatsApp's ChatStorage.sqlite and LID.sqlite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ios_version.h"

namespace pv::engine::testing {

// sms.db's date for a UTC time: seconds up to iOS 10, nanoseconds after.
std::int64_t sms_date(IosVersion version, std::int64_t utc_ms);
// Milliseconds of a UTC day text and time, e.g. utc_ms("2024-03-01", 23, 59, 59, 999).
std::int64_t utc_ms(const std::string& day, int hour = 0, int minute = 0, int second = 0,
                    int ms = 0);
// An attributedBody typedstream holding text.
std::string typedstream_blob(const std::string& text);
// The same, its string declaring declared_length bytes whatever it holds, as
// damaged or oddly written blobs do.
std::string typedstream_blob(const std::string& text, std::size_t declared_length);

struct FixtureAttachment {
    std::string phone_path;  // "~/Library/SMS/Attachments/ab/12/<guid>/IMG_0001.HEIC"
    std::string transfer_name;
    std::string mime_type;
    std::optional<std::string> content;  // absent: not in the backup
};

struct FixtureMessage {
    std::string guid;
    std::optional<std::string> text;
    std::optional<std::string> attributed_text;
    std::int64_t handle = 0;
    bool from_me = false;
    std::int64_t utc_ms = 0;
    std::string service = "iMessage";
    std::int64_t associated_type = 0;
    std::string associated_guid;
    std::optional<std::int64_t> edited_utc_ms;
    std::optional<std::int64_t> retracted_utc_ms;
    std::optional<std::string> summary_info;
    std::int64_t item_type = 0;
    std::optional<std::string> group_title;  // the new name of a group renamed (item_type 2)
    std::vector<FixtureAttachment> attachments;
    std::vector<std::int64_t> chats;
};

struct WhatsAppMessage {
    std::int64_t session = 0;
    bool from_me = false;
    std::int64_t type = 0;
    std::optional<std::int64_t> group_member;
    double seconds_since_2001 = 0;
    std::string from_jid;
    std::string text;
    std::optional<std::string> push_name;  // the name the sender gave herself
    std::optional<std::string> media_local_path;
    std::optional<std::string> media_content;  // absent: not in the backup
};

enum class FixtureDatabase { sms, whatsapp };

class IosBackupFixture {
  public:
    IosBackupFixture(std::filesystem::path dir, IosVersion version);

    std::int64_t add_handle(const std::string& id, const std::string& service = "iMessage");
    // style 45 one-to-one, 43 group
    std::int64_t add_chat(int style, const std::string& identifier,
                          const std::vector<std::int64_t>& members,
                          const std::string& display_name = "");
    std::int64_t add_message(const FixtureMessage& message);

    void add_whatsapp_session(std::int64_t pk, const std::string& jid, const std::string& name,
                              int type);
    void add_whatsapp_member(std::int64_t pk, std::int64_t session, const std::string& jid,
                             const std::string& name);
    std::int64_t add_whatsapp_message(const WhatsAppMessage& message);
    void add_lid(const std::string& lid, const std::string& phone);
    // A card in the phone's address book (AddressBook.sqlitedb).
    void add_address_book_person(const std::string& first, const std::string& last,
                                 const std::vector<std::string>& phones,
                                 const std::vector<std::string>& emails,
                                 const std::string& organization = "");

    // A file in the backup under (domain, relativePath).
    void add_file(const std::string& domain, const std::string& relative_path,
                  const std::string& content);

    // What is added to the database from here on stays in its write-ahead
    // log, as the phone leaves a database it has open: the backup holds the
    // database file as it stood before, and "-wal" and "-shm" beside it, all
    // listed in Manifest.db. (WhatsApp: after its first session.)
    void begin_write_ahead_log(FixtureDatabase database);
    // Commits what was added since the log began (or since the last call),
    // so that what follows is a commit of its own.
    void commit_write_ahead_log(FixtureDatabase database);
    // Manifest.db's row for this file is only in Manifest.db's own
    // write-ahead log, Manifest.db-wal (and -shm) beside it.
    void list_in_manifest_log(const std::string& relative_path);

    // Writes the backup. encrypted: IsEncrypted true and a Manifest.db that is
    // not SQLite, as an encrypted backup's is.
    void finish(bool encrypted = false);

    IosVersion version() const { return version_; }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
    std::filesystem::path work_;
    IosVersion version_;
    void* sms_ = nullptr;
    void* whatsapp_ = nullptr;
    void* lid_ = nullptr;
    void* book_ = nullptr;
    bool whatsapp_used_ = false;
    bool sms_logged_ = false;
    bool whatsapp_logged_ = false;
    std::vector<std::string> manifest_logged_;
    struct Entry {
        std::string domain;
        std::string relative_path;
        std::optional<std::string> content;
    };
    std::vector<Entry> files_;
};

std::string sha1_hex(const std::string& text);
// Where a backup stores its file (domain, relative_path): <backup>/<id[0,2)>/<id>.
std::filesystem::path stored_file(const std::filesystem::path& backup, const std::string& domain,
                                  const std::string& relative_path);
// SQL run on a database file as it lies, as an altered backup would hold it;
// throws when SQLite refuses it.
void alter_database(const std::filesystem::path& database, const std::string& statements);
void write_binary_plist_manifest(const std::filesystem::path& path, bool encrypted,
                                 const std::string& product_version);

}  // namespace pv::engine::testing
