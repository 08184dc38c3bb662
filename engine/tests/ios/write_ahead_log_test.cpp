// Databases the phone left with a write-ahead log beside them: messages that
// live only in the log are read, from a private copy (the backup is never
// written), and a log the backup lists but that is gone or cannot be read is
// said in the source description.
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
using testing::IosVersion;

fs::path stored(const fs::path& backup, const std::string& domain, const std::string& relative) {
    std::string id = testing::sha1_hex(domain + "-" + relative);
    return backup / id.substr(0, 2) / id;
}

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

// Twenty messages with the person: seventeen in sms.db's file, the last
// three only in its log.
void add_sms_with_log(testing::IosBackupFixture& f) {
    auto her = f.add_handle(testing::kPersonE164);
    auto chat = f.add_chat(45, testing::kPersonE164, {her});
    for (int i = 1; i <= 20; ++i) {
        if (i == 18) f.begin_write_ahead_log(FixtureDatabase::sms);
        testing::FixtureMessage m;
        m.guid = "G" + std::to_string(i);
        m.text = (i <= 17 ? "in the file " : "in the log ") + std::to_string(i);
        m.handle = her;
        m.from_me = i % 2 == 0;
        m.utc_ms = testing::utc_ms(testing::kRangeStart, 9, i);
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
        {"listed but missing", [&](const fs::path& b) { fs::remove(stored(b, "HomeDomain", log)); },
         17, "the write-ahead log of sms.db is listed in the backup but missing"},
        {"not a log",
         [&](const fs::path& b) {
             overwrite(stored(b, "HomeDomain", log), std::string(4096, 'x'));
         },
         17, "the write-ahead log of sms.db could not be read"},
        {"a log cut inside its header",
         [&](const fs::path& b) {
             std::ifstream in(stored(b, "HomeDomain", log), std::ios::binary);
             std::string head(20, '\0');
             in.read(head.data(), 20);
             overwrite(stored(b, "HomeDomain", log), head);
         },
         17, "the write-ahead log of sms.db could not be read"},
        {"empty, as after a checkpoint",
         [&](const fs::path& b) { overwrite(stored(b, "HomeDomain", log), ""); }, 17, ""},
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
    fs::path log = stored(fixture.dir(), "HomeDomain", "Library/SMS/sms.db-wal");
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
