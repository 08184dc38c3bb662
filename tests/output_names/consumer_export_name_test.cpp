#include "consumer_commands/consumer_export_name.h"

#include <gtest/gtest.h>

namespace pv::consumer_commands {
namespace {

TEST(ConsumerExportName, grammar_table) {
    const std::string owner100(100, 'o');
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"Palvatrenook_Jane_Doe_1234_0a1b2c3d.pdf", true},
        {"Conversation_contact_unknown_unknown_0000002a.pdf", true},
        {"Palvatrenook_J_1234_ABCDEFGH.pdf", true},  // the shortest form, 32 bytes
        {"Palvatrenook_" + owner100 + "_1234_0a1b2c3d.pdf", true},
        {"palvatrenook_Jane_1234_0a1b2c3d.pdf", false},
        {"Palvatrenook_Jane_1234_0a1b2c3d.PDF", false},
        {"Palvatrenook_Jane_1234_0a1b2c3.pdf", false},
        {"Palvatrenook_Jane_1234_0a1b2c3d4.pdf", false},
        {"Palvatrenook_Jane_1234_0a1b-c3d.pdf", false},
        {"Palvatrenook_Jane_12345_0a1b2c3d.pdf", false},
        {"Palvatrenook_Jane_Unknown_0a1b2c3d.pdf", false},
        {"Palvatrenook__1234_0a1b2c3d.pdf", false},
        {"Palvatrenook_1234_0a1b2c3d.pdf", false},
        {"Palvatrenook_" + owner100 + "o_1234_0a1b2c3d.pdf", false},
        {"Palvatrenook_Jane Doe_1234_0a1b2c3d.pdf", false},
        {"Palvatrenook_Jos\u00e9_1234_0a1b2c3d.pdf", false},
        {"Palvatrenook_Jane_1234_0a1b2c3d.pdf/", false},
        {"", false},
        {"Palvatrenook_.pdf", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_consumer_export_name(c.name), c.valid) << c.name;
}

}  // namespace
}  // namespace pv::consumer_commands
