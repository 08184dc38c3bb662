// Names an iPhone backup gives people and chats (a group's name and its
// renames in sms.db, the person's card in the address book, WhatsApp's chat,
// member and push names), through the real engine: fit to show wherever they
// go, and a name of nothing but controls is no name.
#include <gtest/gtest.h>

#include "support/ios_extraction.h"
#include "support/names_fit_to_show.h"
#include "support/standard_fixtures.h"
#include "support/temp_folder.h"

namespace pv::engine {
namespace {

using nlohmann::json;
using testing::HostileName;

const json* conversation_of_kind(const json& extract, const std::string& kind) {
    for (const auto& channel : extract["channels"])
        for (const auto& c : channel["conversations"])
            if (c["kind"] == kind) return &c;
    return nullptr;
}

TEST(IosNames, messages_and_address_book_names_are_fit_to_show) {
    for (const HostileName& name : testing::hostile_names()) {
        testing::TempFolder temp;
        testing::IosBackupFixture fixture(temp.path() / "backup", testing::IosVersion::ios16);
        const std::int64_t her = fixture.add_handle(testing::kPersonE164);
        const std::int64_t other = fixture.add_handle("+14155550199");
        const std::int64_t group = fixture.add_chat(43, "chat7", {her, other}, name.raw);
        // Her card: the organization stands in when her name is nothing.
        fixture.add_address_book_person(name.raw, "", {testing::kPersonE164}, {}, "Acme Dental");
        testing::FixtureMessage m;
        m.guid = "G-1";
        m.text = "hello";
        m.handle = her;
        m.utc_ms = testing::utc_ms(testing::kRangeStart, 12);
        m.chats = {group};
        fixture.add_message(m);
        m = {};
        m.guid = "G-2";
        m.handle = other;
        m.item_type = 2;
        m.group_title = name.raw;
        m.utc_ms = testing::utc_ms(testing::kRangeStart, 12, 1);
        m.chats = {group};
        fixture.add_message(m);
        fixture.finish();

        const auto extraction = testing::extract_ios(temp.path() / "backup");
        ASSERT_EQ(extraction.run.exit_code, 0) << name.label << extraction.run.out;
        const json& extract = extraction.extract;
        if (name.nothing_left) {
            EXPECT_EQ(extract["contact_name"], "Acme Dental") << name.label;
        } else {
            testing::expect_shown(extract["contact_name"], name, "her card");
        }
        const json* chat = conversation_of_kind(extract, "group");
        ASSERT_NE(chat, nullptr) << name.label;
        testing::expect_shown((*chat)["title"], name, "group title");
        ASSERT_EQ((*chat)["messages"].size(), 2u) << name.label;
        EXPECT_EQ((*chat)["messages"][0]["text"], "hello") << name.label;
        const json& renamed = (*chat)["messages"][1]["system_event"];
        ASSERT_TRUE(renamed.is_object()) << name.label;
        const std::string text = renamed["text"];
        const std::string before = "The conversation was named \"";
        ASSERT_EQ(text.substr(0, before.size()), before) << name.label;
        ASSERT_EQ(text.substr(text.size() - 2), "\".") << name.label;
        const std::string title = text.substr(before.size(), text.size() - before.size() - 2);
        testing::expect_shown(name.nothing_left ? json() : json(title), name, "rename");
        if (name.nothing_left) EXPECT_EQ(title, "") << name.label;
    }
}

TEST(IosNames, whatsapp_names_are_fit_to_show) {
    const std::string her = "14155550100@s.whatsapp.net";
    const std::string other = "14155550199@s.whatsapp.net";
    for (const HostileName& name : testing::hostile_names()) {
        testing::TempFolder temp;
        testing::IosBackupFixture fixture(temp.path() / "backup", testing::IosVersion::ios16);
        fixture.add_whatsapp_session(1, her, name.raw, 0);
        fixture.add_whatsapp_session(2, "120363000000000001@g.us", name.raw, 1);
        fixture.add_whatsapp_member(1, 2, her, name.raw);
        fixture.add_whatsapp_member(2, 2, other, name.raw);
        testing::WhatsAppMessage w;
        w.session = 1;
        w.seconds_since_2001 = 730'000'000;
        w.from_jid = her;
        w.text = "direct";
        fixture.add_whatsapp_message(w);
        w = {};
        w.session = 2;
        w.group_member = 2;
        w.push_name = name.raw;
        w.seconds_since_2001 = 730'000'060;
        w.text = "in the group";
        fixture.add_whatsapp_message(w);
        fixture.finish();

        const auto extraction = testing::extract_ios(temp.path() / "backup", {"whatsapp_ios"});
        ASSERT_EQ(extraction.run.exit_code, 0) << name.label << extraction.run.out;
        const json& extract = extraction.extract;
        testing::expect_shown(extract["contact_name"], name, "contact name");
        const json* direct = conversation_of_kind(extract, "one_to_one");
        ASSERT_NE(direct, nullptr) << name.label;
        ASSERT_EQ((*direct)["participants"].size(), 1u) << name.label;
        testing::expect_shown((*direct)["participants"][0]["display_name"], name, "partner");
        const json* group = conversation_of_kind(extract, "group");
        ASSERT_NE(group, nullptr) << name.label;
        testing::expect_shown((*group)["title"], name, "group title");
        ASSERT_EQ((*group)["participants"].size(), 2u) << name.label;
        for (const auto& p : (*group)["participants"])
            testing::expect_shown(p["display_name"], name, "member");
        ASSERT_EQ((*group)["messages"].size(), 1u) << name.label;
        EXPECT_EQ((*group)["messages"][0]["text"], "in the group") << name.label;
        testing::expect_shown((*group)["messages"][0]["sender_name"], name, "push name");
    }
}

}  // namespace
}  // namespace pv::engine
