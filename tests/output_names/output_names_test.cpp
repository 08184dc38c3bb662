#include "consumer_commands/output_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "consumer_commands/consumer_export_name.h"

namespace pv::consumer_commands {
namespace {

TEST(OutputNames, owner_slug_table) {
    const std::string eighty(80, 'a');
    const std::string seventy_nine(79, 'b');
    struct Case {
        std::string owner;
        std::string slug;
    };
    const Case cases[] = {
        {"  Jane   Doe  ", "Jane_Doe"},
        {"Jane-Doe (work)", "Jane_Doe_work"},
        {"__Jane__", "Jane"},
        {"Jos\u00e9 Mar\u00eda", "Jos_Mar_a"},
        {"\u00e9Jane\u00e9", "Jane"},
        {"\u674e\u5c0f\u9f8d", "contact_unknown"},
        {"", "contact_unknown"},
        {" \t\u3000 ", "contact_unknown"},
        {"!?-()", "contact_unknown"},
        {std::string(85, 'x'), std::string(80, 'x')},
        {seventy_nine + " z", seventy_nine},
        {eighty + " z", eighty},
        {"\u2003Ann\u00a0Lee\u2029", "Ann_Lee"},
        {"R2 D2", "R2_D2"},
    };
    for (const auto& c : cases) EXPECT_EQ(owner_slug(c.owner), c.slug) << c.owner;
}

TEST(OutputNames, phone_ending_table) {
    struct Case {
        std::string ending;
        std::string result;  // "!" marks the rejection
    };
    const Case cases[] = {
        {"", "unknown"}, {"   ", "unknown"}, {" 1234 ", "1234"}, {"\u30001234\u3000", "1234"},
        {"123", "!"},    {"12345", "!"},     {"12a4", "!"},      {"\uff11\uff12\uff13\uff14", "!"},
        {"12 34", "!"},
    };
    for (const auto& c : cases) {
        const auto ending = phone_ending_part(c.ending);
        if (c.result == "!") {
            ASSERT_FALSE(ending) << c.ending;
            EXPECT_EQ(ending.error(), "phone_ending_invalid");
        } else {
            ASSERT_TRUE(ending) << c.ending;
            EXPECT_EQ(ending.value(), c.result);
        }
    }
}

// The endings the interface sends for a contact's number, and what the host
// makes of each; the engine's copy-name test reads the same table.
TEST(OutputNames, phone_endings_shared_with_the_engine_and_the_interface) {
    std::ifstream in(PV_PHONE_ENDINGS_JSON);
    const auto table = nlohmann::json::parse(in);
    ASSERT_FALSE(table.at("cases").empty());
    for (const auto& c : table.at("cases")) {
        const std::string sent = c.at("phone_ending");
        const auto ending = phone_ending_part(sent);
        if (c.at("ending").is_null()) {
            ASSERT_FALSE(ending) << sent;
            EXPECT_EQ(ending.error(), "phone_ending_invalid");
        } else {
            ASSERT_TRUE(ending) << sent;
            EXPECT_EQ(ending.value(), c.at("ending").get<std::string>());
        }
    }
}

TEST(OutputNames, ids_follow_each_other_and_wrap) {
    set_output_id_sequence_for_test(0x2a);
    EXPECT_EQ(next_output_id8(), "0000002a");
    EXPECT_EQ(next_output_id8(), "0000002b");
    set_output_id_sequence_for_test(0xffffffffu);
    EXPECT_EQ(next_output_id8(), "ffffffff");
    EXPECT_EQ(next_output_id8(), "00000000");
}

TEST(OutputNames, names_share_stem_and_id) {
    set_output_id_sequence_for_test(0x0a1b2c3d);
    const auto names = output_name_suggestions(" Jane Doe ", "1234");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->consumer_pdf_name, "Palvatrenook_Jane_Doe_1234_0a1b2c3d.pdf");
    EXPECT_EQ(names->evidence_pack_zip_name, "Palvatrenook_Jane_Doe_1234_0a1b2c3d.zip");
    EXPECT_EQ(names->output_id8, "0a1b2c3d");
    EXPECT_EQ(output_name_suggestions_json(*names),
              R"({"consumer_pdf_name":"Palvatrenook_Jane_Doe_1234_0a1b2c3d.pdf",)"
              R"("evidence_pack_zip_name":"Palvatrenook_Jane_Doe_1234_0a1b2c3d.zip",)"
              R"("output_id8":"0a1b2c3d"})");
}

TEST(OutputNames, failed_call_spends_its_id) {
    set_output_id_sequence_for_test(7);
    const auto outcome = suggest_output_names("Jane", "12");
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Rejection);
    EXPECT_EQ(outcome.json, R"({"code":"phone_ending_invalid"})");
    EXPECT_EQ(next_output_id8(), "00000008");
}

TEST(OutputNames, every_suggested_name_passes_the_export_grammar) {
    const std::string owners[] = {"Jane Doe",
                                  "Jos\u00e9 Mar\u00eda",
                                  "",
                                  std::string(85, 'q'),
                                  std::string(79, 'r') + " s",
                                  "\u674e",
                                  "a_b",
                                  "9"};
    const std::string endings[] = {"", "0000", " 9876 "};
    for (const std::uint32_t start : {0u, 0xfffffffeu, 0x7fffffffu}) {
        set_output_id_sequence_for_test(start);
        for (const auto& owner : owners) {
            for (const auto& ending : endings) {
                const auto names = output_name_suggestions(owner, ending);
                ASSERT_TRUE(names);
                EXPECT_TRUE(valid_consumer_export_name(names->consumer_pdf_name))
                    << names->consumer_pdf_name;
                EXPECT_LE(names->consumer_pdf_name.size(), 114u);
            }
        }
    }
}

TEST(OutputNames, concurrent_callers_get_distinct_ids) {
    set_output_id_sequence_for_test(100);
    std::vector<std::vector<std::string>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& mine : drawn) {
        threads.emplace_back([&mine] {
            for (int i = 0; i < 500; ++i) mine.push_back(next_output_id8());
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& mine : drawn) all.insert(mine.begin(), mine.end());
    EXPECT_EQ(all.size(), 2000u);
}

}  // namespace
}  // namespace pv::consumer_commands
