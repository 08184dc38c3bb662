// Databases the phone left with a write-ahead log beside them: messages that
// live only in the log are read, from a private copy (the backup is never
// written), and a log the backup lists but that is gone, cannot be read,
// belongs to another database or ends in an unfinished change is said in the
// source description. A log that damages the database refuses it by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "support/ios_extraction.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

namespace fs = std::filesystem;
using testing::FixtureDatabase;
using testing::IosBackupFixture;
using testing::IosVersion;
using testing::stored_file;

void overwrite(const fs::path& path, const std::string& content) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << content;
}

// Every file below the folder with its bytes and modification time.
std::map<std::string, std::string> folder_state(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) {
            out[entry.path().string()] = "(folder)";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        out[entry.path().string()] =
            bytes.str() + std::to_string(fs::last_write_time(entry).time_since_epoch().count());
    }
    return out;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) s[at + i] = static_cast<char>(v & 0xff);
}

// A log's frames as SQLite writes them: each frame's page changed by
// `change` (page number, page bytes), its checksums written again after, so
// that SQLite takes the frames as its own.
void rewrite_frames(std::string& log, const std::function<void(std::uint32_t, char*)>& change) {
    const bool big = (get32(log, 0) & 1) != 0;
    const std::size_t page_size = get32(log, 8);
    std::uint32_t s0 = get32(log, 24), s1 = get32(log, 28);
    auto add = [&](std::size_t at, std::size_t bytes) {
        for (std::size_t i = at; i < at + bytes; i += 8) {
            std::uint32_t a = get32(log, i), b = get32(log, i + 4);
            if (!big) {
                a = __builtin_bswap32(a);
                b = __builtin_bswap32(b);
            }
            s0 += a + s1;
            s1 += b + s0;
        }
    };
    for (std::size_t at = 32; at + 24 + page_size <= log.size(); at += 24 + page_size) {
        change(get32(log, at), log.data() + at + 24);
        add(at, 8);
        add(at + 24, page_size);
        put32(log, at + 16, s0);
        put32(log, at + 20, s1);
    }
}

// Twenty messages with the person: seventeen in sms.db's file, the last
// three only in its log (18 and 19 committed first, then 20 on its own); or
// as many in each as asked.
void add_sms_with_log(testing::IosBackupFixture& f, int in_file = 17, int in_log = 3) {
    auto her = f.add_handle(testing::kPersonE164);
    auto chat = f.add_chat(45, testing::kPersonE164, {her});
    const int all = in_file + in_log;
    for (int i = 1; i <= all; ++i) {
        if (i == in_file + 1) f.begin_write_ahead_log(FixtureDatabase::sms);
        if (i == all && in_log > 1) f.commit_write_ahead_log(FixtureDatabase::sms);
        testing::FixtureMessage m;
        m.guid = "G" + std::to_string(i);
        m.text = (i <= in_file ? "in the file " : "in the log ") + std::to_string(i);
        m.handle = her;
        m.from_me = i % 2 == 0;
        m.utc_ms = testing::utc_ms(testing::kRangeStart, 9, 0, i);
        m.chats = {chat};
        f.add_message(m);
    }
}

TEST(WriteAheadLog, sms_db_read_with_its_log_and_a_log_it_lacks_said) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::size_t messages;
        const char* note;  // in the source description; empty: no note
    };
    const std::string log = "Library/SMS/sms.db-wal";
    const Case cases[] = {
        {"log applied", [](const fs::path&) {}, 20, ""},
        {"listed but missing",
         [&](const fs::path& b) { fs::remove(stored_file(b, "HomeDomain", log)); }, 17,
         "the write-ahead log of sms.db is listed in the backup but missing"},
        {"not a log",
         [&](const fs::path& b) {
             overwrite(stored_file(b, "HomeDomain", log), std::string(4096, 'x'));
         },
         17, "the write-ahead log of sms.db could not be read"},
        {"a log cut inside its header",
         [&](const fs::path& b) {
             std::ifstream in(stored_file(b, "HomeDomain", log), std::ios::binary);
             std::string head(20, '\0');
             in.read(head.data(), 20);
             overwrite(stored_file(b, "HomeDomain", log), head);
         },
         17, "the write-ahead log of sms.db could not be read"},
        {"empty, as after a checkpoint",
         [&](const fs::path& b) { overwrite(stored_file(b, "HomeDomain", log), ""); }, 17, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder temp;
        testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
        add_sms_with_log(fixture);
        fixture.finish();
        c.damage(fixture.dir());
        auto before = folder_state(fixture.dir());

        auto e = testing::extract_ios(fixture.dir());
        ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
        auto messages = e.messages();
        ASSERT_EQ(messages.size(), c.messages);
        EXPECT_EQ(messages.back()["text"], "in the " +
                                               std::string(c.messages == 20 ? "log " : "file ") +
                                               std::to_string(c.messages));
        std::string descriptions = e.descriptions();
        if (*c.note) {
            EXPECT_NE(descriptions.find(c.note), std::string::npos) << descriptions;
        } else {
            EXPECT_EQ(descriptions.find("write-ahead"), std::string::npos) << descriptions;
        }
        // Nothing written into the backup: no index, no checkpoint.
        EXPECT_EQ(folder_state(fixture.dir()), before);
    }
}

// What the phone's log holds when the backup was made, the file beside it
// untouched. The log of another database, and one whose last change was
// still being written, are known from the log itself.
TEST(WriteAheadLog, a_log_that_is_not_all_applied_is_said) {
    testing::TempFolder temp;
    // Another database's log: of a larger sms.db, made the same way.
    testing::IosBackupFixture other(temp.path() / "other", IosVersion::ios16);
    add_sms_with_log(other, 400);
    other.finish();
    const std::string log = "Library/SMS/sms.db-wal";
    const std::string other_log = read_bytes(stored_file(other.dir(), "HomeDomain", log));
    auto replace_log = [&](const fs::path& b) {
        overwrite(stored_file(b, "HomeDomain", log), other_log);
    };
    const std::string not_applied =
        "the write-ahead log beside sms.db was not applied: it belongs to another database (";
    struct Case {
        const char* name;
        std::function<void(IosBackupFixture&)> build;
        std::function<void(const fs::path&)> damage;
        std::size_t messages;
        std::string note;
    };
    const Case cases[] = {
        {"beside a database kept without one",
         [&](IosBackupFixture& f) {
             add_sms_with_log(f, 11, 0);
             f.add_file("HomeDomain", log, other_log);
         },
         nullptr, 11,
         not_applied + "the database file is kept without a write-ahead log), so sms.db is read "
                       "as its file stands"},
        {"beside a database of another size", [](IosBackupFixture& f) { add_sms_with_log(f); },
         replace_log, 17, not_applied + "its changes were made to a database of another size)"},
        {"a log whose changes do not follow on from the file",
         [](IosBackupFixture& f) { add_sms_with_log(f, 17, 400); },
         [](const fs::path& b) {
             // The file's header as if a thousand commits later.
             fs::path file = stored_file(b, "HomeDomain", "Library/SMS/sms.db");
             std::string bytes = read_bytes(file);
             put32(bytes, 24, get32(bytes, 24) + 1000);
             put32(bytes, 92, get32(bytes, 92) + 1000);
             overwrite(file, bytes);
         },
         17, not_applied + "its changes do not follow on from the database file)"},
        {"a last commit cut short", [](IosBackupFixture& f) { add_sms_with_log(f); },
         [&](const fs::path& b) {
             std::string bytes = read_bytes(stored_file(b, "HomeDomain", log));
             bytes.resize(bytes.size() - get32(bytes, 8) / 2);
             overwrite(stored_file(b, "HomeDomain", log), bytes);
         },
         19,
         "the write-ahead log of sms.db ends in a change that was never completed, left out as "
         "SQLite leaves it out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder dir;
        IosBackupFixture fixture(dir.path() / "backup", IosVersion::ios16);
        c.build(fixture);
        fixture.finish();
        if (c.damage) c.damage(fixture.dir());
        auto e = testing::extract_ios(fixture.dir());
        ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
        auto messages = e.messages();
        ASSERT_EQ(messages.size(), c.messages);
        EXPECT_EQ(messages.back()["text"],
                  (c.messages > 17 ? "in the log " : "in the file ") + std::to_string(c.messages));
        EXPECT_NE(e.descriptions().find(c.note), std::string::npos) << e.descriptions();
    }
}

// A log whose frames SQLite takes as its own, but whose pages are not pages
// of any database: the database read with it cannot be read, and the error
// names it.
TEST(WriteAheadLog, a_log_that_damages_the_database_refuses_it_by_name) {
    testing::TempFolder temp;
    testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
    add_sms_with_log(fixture);
    fixture.finish();
    fs::path log = stored_file(fixture.dir(), "HomeDomain", "Library/SMS/sms.db-wal");
    std::string bytes = read_bytes(log);
    rewrite_frames(bytes, [&](std::uint32_t page, char* data) {
        if (page != 1) std::fill(data, data + get32(bytes, 8), '\xA5');
    });
    overwrite(log, bytes);
    auto e = testing::extract_ios(fixture.dir());
    EXPECT_EQ(e.run.exit_code, 3) << e.run.out;
    EXPECT_EQ(e.run.reply["error"]["code"], "source_snapshot_unreadable");
    EXPECT_NE(e.run.reply["error"]["message"].get<std::string>().find(
                  "The backup's sms.db with its write-ahead log applied cannot be read"),
              std::string::npos)
        << e.run.out;
    EXPECT_TRUE(fs::is_empty(e.stage->path()));
}

TEST(WriteAheadLog, chat_storage_and_manifest_logs_are_read) {
    {
        SCOPED_TRACE("ChatStorage.sqlite");
        testing::TempFolder temp;
        testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
        fixture.add_whatsapp_session(1, "14155550100@s.whatsapp.net", "Alice", 0);
        for (int i = 1; i <= 3; ++i) {
            if (i == 3) fixture.begin_write_ahead_log(FixtureDatabase::whatsapp);
            testing::WhatsAppMessage m;
            m.session = 1;
            m.from_me = i == 2;
            m.seconds_since_2001 = 730'000'000 + i * 60;
            m.from_jid = "14155550100@s.whatsapp.net";
            m.text = "whatsapp " + std::to_string(i);
            fixture.add_whatsapp_message(m);
        }
        fixture.finish();
        auto e = testing::extract_ios(fixture.dir(), {"whatsapp_ios"});
        ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
        auto messages = e.messages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages.back()["text"], "whatsapp 3");
    }
    {
        // The row that lists sms.db is only in Manifest.db's log.
        SCOPED_TRACE("Manifest.db");
        testing::TempFolder temp;
        testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
        add_sms_with_log(fixture);
        fixture.list_in_manifest_log("Library/SMS/sms.db");
        fixture.finish();
        ASSERT_TRUE(fs::exists(fixture.dir() / "Manifest.db-wal"));
        auto e = testing::extract_ios(fixture.dir());
        ASSERT_EQ(e.run.exit_code, 0) << e.run.out;
        EXPECT_EQ(e.messages().size(), 20u);

        overwrite(fixture.dir() / "Manifest.db-wal", std::string(100, 'x'));
        auto damaged = testing::extract_ios(fixture.dir());
        EXPECT_EQ(damaged.run.reply["error"]["code"], "ios_database_reference_missing")
            << damaged.run.out;
    }
}

TEST(WriteAheadLog, a_log_stored_as_a_link_is_refused) {
    testing::TempFolder temp;
    testing::IosBackupFixture fixture(temp.path() / "backup", IosVersion::ios16);
    add_sms_with_log(fixture);
    fixture.finish();
    fs::path log = stored_file(fixture.dir(), "HomeDomain", "Library/SMS/sms.db-wal");
    fs::rename(log, temp.path() / "elsewhere");
    fs::create_symlink(temp.path() / "elsewhere", log);
    auto e = testing::extract_ios(fixture.dir());
    EXPECT_EQ(e.run.reply["error"]["code"], "ios_database_unsafe_reference") << e.run.out;

    fs::remove(log);
    fs::create_symlink(temp.path() / "elsewhere", fixture.dir() / "Manifest.db-wal");
    auto manifest = testing::extract_ios(fixture.dir());
    EXPECT_EQ(manifest.run.reply["error"]["code"], "ios_manifest_unreadable") << manifest.run.out;
}

}  // namespace
}  // namespace pv::engine
