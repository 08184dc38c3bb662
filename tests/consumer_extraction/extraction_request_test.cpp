#include "consumer_commands/extraction_request.h"

#include <gtest/gtest.h>

namespace {

const std::string CHANNELS =
    R"("channels":{"sms_ios":true,"sms_android":false,"whatsapp_ios_direct":false,"whatsapp_ios_group":true,"whatsapp_android_export":true})";

TEST(ExtractionRequest, OnlyChannelsIsEnough) {
    auto r = pv::read_extraction_request_text("{" + CHANNELS + "}");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->backup_path || r->contact || r->start_date || r->end_date || r->bundle_dir);
    EXPECT_FALSE(r->requested_scope.has_value());
    EXPECT_TRUE(r->whatsapp_android_exports.empty());
    EXPECT_FALSE(r->whatsapp_android_self_names.has_value());
    EXPECT_EQ(pv::selected_channels(r->channels),
              (std::vector<std::string>{"sms_ios", "whatsapp_ios", "whatsapp_android"}));
}

TEST(ExtractionRequest, ReadingRules) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"{}", false},
        {R"({"channels":null})", false},
        {R"({"channels":{"sms_ios":true}})", false},
        {R"({"channels":{"sms_ios":"true","sms_android":false,"whatsapp_ios_direct":false,"whatsapp_ios_group":false,"whatsapp_android_export":false}})",
         false},
        {"{" + CHANNELS + R"(,"whatsapp_android_exports":null})", false},
        {"{" + CHANNELS + R"(,"whatsapp_android_exports":["a",1]})", false},
        {"{" + CHANNELS + R"(,"whatsapp_android_self_names":null})", true},
        {"{" + CHANNELS + R"(,"whatsapp_android_self_names":[1]})", false},
        {"{" + CHANNELS + R"(,"contact":5})", false},
        {"{" + CHANNELS + R"(,"contact":null,"backup_path":null})", true},
        {"{" + CHANNELS + R"(,"unknown":[1,2],"later":{"x":1}})", true},
        {"{" + CHANNELS + "," + CHANNELS + "}", false},
        {"{" + CHANNELS + R"(,"contact":"a","contact":"b"})", false},
        {"[]", false},
        {"{" + CHANNELS + R"(,"requested_scope":[1,"x"]})", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pv::read_extraction_request_text(c.text).ok(), c.accepted) << c.text;
    }
}

TEST(ExtractionRequest, SelfNamesKeepNullPositions) {
    auto r = pv::read_extraction_request_text(
        "{" + CHANNELS +
        R"(,"whatsapp_android_exports":["/a","/b"],"whatsapp_android_self_names":["Me",null]})");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->whatsapp_android_self_names->size(), 2u);
    EXPECT_EQ((*r->whatsapp_android_self_names)[0], "Me");
    EXPECT_FALSE((*r->whatsapp_android_self_names)[1].has_value());
}

TEST(ExtractionRequest, ChannelListOrder) {
    pv::ChannelSelection both_whatsapp{false, true, true, true, false};
    EXPECT_EQ(pv::selected_channels(both_whatsapp),
              (std::vector<std::string>{"sms_android", "whatsapp_ios"}));
    EXPECT_TRUE(pv::selected_channels({}).empty());
}

}  // namespace
