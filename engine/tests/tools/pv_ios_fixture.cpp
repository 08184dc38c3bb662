// pv-ios-fixture: writes a synthetic iPhone backup for tests outside the
// engine (the host's end-to-end tests) and for the benchmark.
//
//   pv-ios-fixture <dir> [ios6|ios9|ios10|ios11|ios16] [--encrypted] [--no-whatsapp]
//       the standard backup (see support/standard_fixtures.h)
//   pv-ios-fixture <dir> --benchmark <messages> <chats> <person_messages> <attachments>
//       an iOS 16 sms.db of that size; the person is +14155550100
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/utc_time.h"
#include "support/ios_fixture.h"
#include "support/standard_fixtures.h"

namespace fs = std::filesystem;
using namespace pv::engine;
using namespace pv::engine::testing;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pv-ios-fixture <dir> [ios6|ios9|ios10|ios11|ios16] [--encrypted] "
                 "[--no-whatsapp]\n"
                 "       pv-ios-fixture <dir> --benchmark <messages> <chats> <person_messages> "
                 "<attachments>\n");
    return 2;
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Large databases are written straight into the fixture's sms.db file after
// the fixture has laid out the backup, then Manifest.db is left as written:
// the file keeps its fileID, only its content grows.
int benchmark(const fs::path& dir, long messages, long chats, long person, long attachments) {
    IosBackupFixture fixture(dir, IosVersion::ios16);
    fixture.add_handle("+14155550100");
    for (long i = 1; i < chats; ++i) fixture.add_handle("+1415600" + std::to_string(1000 + i));
    fixture.add_chat(45, "+14155550100", {1});
    for (long i = 1; i < chats; ++i) fixture.add_chat(45, "other" + std::to_string(i), {i + 1});
    // Attachments are real files in the backup.
    for (long i = 0; i < attachments; ++i) {
        FixtureMessage m;
        m.guid = "ATT-" + std::to_string(i);
        m.text = "\xEF\xBF\xBC";
        m.handle = 1;
        m.utc_ms = utc_ms("2023-01-01") + i * 60'000;
        m.chats = {1};
        std::string name = "IMG_" + std::to_string(i) + ".JPG";
        m.attachments = {{"~/Library/SMS/Attachments/00/00/ATT" + std::to_string(i) + "/" + name,
                          name, "image/jpeg",
                          std::string(2048, static_cast<char>('a' + i % 26)) + std::to_string(i)}};
        fixture.add_message(m);
    }
    fixture.finish();

    std::string id = sha1_hex("HomeDomain-Library/SMS/sms.db");
    fs::path sms = dir / id.substr(0, 2) / id;
    sqlite3* db = nullptr;
    check(sqlite3_open(sms.c_str(), &db), db);
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* msg = nullptr;
    sqlite3_stmt* join = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO message (guid, text, attributedBody, handle_id, service, "
                             "date, is_from_me) VALUES (?,?,?,?,?,?,?)",
                             -1, &msg, nullptr),
          db);
    check(sqlite3_prepare_v2(db, "INSERT INTO chat_message_join (chat_id, message_id) VALUES (?,?)",
                             -1, &join, nullptr),
          db);
    long remaining_person = person - attachments;
    long rows = messages - attachments;
    std::int64_t start = utc_ms("2022-01-01");
    for (long i = 0; i < rows; ++i) {
        // The person's messages are spread evenly through the table, as on a
        // phone where every chat goes on at once.
        bool mine = remaining_person > 0 &&
                    (i + 1) * remaining_person / rows != i * remaining_person / rows;
        long chat = mine ? 1 : 2 + (i % (chats - 1));
        std::string guid = "B-" + std::to_string(i);
        std::string text = "Benchmark message number " + std::to_string(i) + " with some words";
        sqlite3_bind_text(msg, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
        if (i % 10 == 0) {
            std::string blob = typedstream_blob(text);
            sqlite3_bind_null(msg, 2);
            sqlite3_bind_blob(msg, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_text(msg, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_null(msg, 3);
        }
        bool from_me = i % 3 == 0;
        sqlite3_bind_int64(msg, 4, from_me ? 0 : chat);
        sqlite3_bind_text(msg, 5, "iMessage", -1, SQLITE_STATIC);
        sqlite3_bind_int64(msg, 6, sms_date(IosVersion::ios16, start + i * 30'000));
        sqlite3_bind_int(msg, 7, from_me ? 1 : 0);
        check(sqlite3_step(msg), db);
        sqlite3_reset(msg);
        sqlite3_bind_int64(join, 1, chat);
        sqlite3_bind_int64(join, 2, sqlite3_last_insert_rowid(db));
        check(sqlite3_step(join), db);
        sqlite3_reset(join);
    }
    sqlite3_finalize(msg);
    sqlite3_finalize(join);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    // The indexes the phone keeps on these tables.
    check(sqlite3_exec(db,
                       "CREATE INDEX IF NOT EXISTS chat_message_join_idx_chat_id ON "
                       "chat_message_join(chat_id);"
                       "CREATE INDEX IF NOT EXISTS chat_message_join_idx_message_id_only ON "
                       "chat_message_join(message_id);"
                       "CREATE INDEX IF NOT EXISTS message_idx_handle ON message(handle_id, date);"
                       "CREATE INDEX IF NOT EXISTS message_idx_date ON message(date);",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_close(db);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    fs::path dir = argv[1];
    if (argc >= 3 && std::strcmp(argv[2], "--benchmark") == 0) {
        if (argc != 7) return usage();
        return benchmark(dir, std::stol(argv[3]), std::stol(argv[4]), std::stol(argv[5]),
                         std::stol(argv[6]));
    }
    IosVersion version = IosVersion::ios16;
    bool encrypted = false;
    bool whatsapp = true;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "ios6")
            version = IosVersion::ios6;
        else if (arg == "ios9")
            version = IosVersion::ios9;
        else if (arg == "ios10")
            version = IosVersion::ios10;
        else if (arg == "ios11")
            version = IosVersion::ios11;
        else if (arg == "ios16")
            version = IosVersion::ios16;
        else if (arg == "--encrypted")
            encrypted = true;
        else if (arg == "--no-whatsapp")
            whatsapp = false;
        else
            return usage();
    }
    IosBackupFixture fixture(dir, version);
    build_standard_backup(fixture, whatsapp);
    fixture.finish(encrypted);
    return 0;
}
