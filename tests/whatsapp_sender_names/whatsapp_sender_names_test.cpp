// inspect_whatsapp_android_export: the labels as the engine wrote them, and
// one fixed sentence for every failure.
#include <gtest/gtest.h>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

const std::string kInspect = "inspect-whatsapp-android-export";
const std::string kUnreadable = "Sender names could not be read from this export.";

nlohmann::json labels(const nlohmann::json& list) {
    return step(ok_reply(kInspect, {{"sender_labels", list}}));
}

TEST(SenderInspection, labels_unchanged_and_path_sent_as_given) {
    WorkflowFixture fx;
    fx.scenario[kInspect] = {labels({"Jane", "", "Jane", "Me \u00e9"}),
                             labels(nlohmann::json::array())};
    const std::string path = "/exports/WhatsApp Chat.zip  ";
    const auto answers =
        fx.run({"inspect_whatsapp_android_export " + nlohmann::json{{"path", "/x/chat.txt"}}.dump(),
                "inspect_whatsapp_android_export " + nlohmann::json{{"path", path}}.dump()});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], (nlohmann::json{{"reply", {"Jane", "", "Jane", "Me \u00e9"}}}));
    EXPECT_EQ(answers[1], (nlohmann::json{{"reply", nlohmann::json::array()}}));
    const auto runs = fx.engine_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["stdin"], R"({"path":"/x/chat.txt"})");
    EXPECT_EQ(runs[1]["stdin"], R"({"path":"/exports/WhatsApp Chat.zip  "})");
    EXPECT_EQ(runs[1]["argv"].back(), kInspect);
}

TEST(SenderInspection, every_failure_is_the_same_sentence) {
    struct Case {
        std::string name;
        std::string path;
        nlohmann::json step;
        bool engine_runs;
    };
    const Case cases[] = {
        {"relative path", "chat.txt", labels({"a"}), false},
        {"empty path", "", labels({"a"}), false},
        {"NUL in path", std::string("/x\0y", 4), labels({"a"}), false},
        {"engine failure", "/x.txt", step(error_reply(kInspect, "whatsapp_export_unreadable"), 2),
         true},
        {"null label", "/x.txt", labels({"a", nullptr}), true},
        {"extra key", "/x.txt", step(ok_reply(kInspect, {{"sender_labels", {"a"}}, {"more", 1}})),
         true},
        {"no labels key", "/x.txt", step(ok_reply(kInspect, nlohmann::json::object())), true},
        {"engine silent", "/x.txt", nlohmann::json{{"exit_code", 0}}, true},
    };
    for (const auto& c : cases) {
        WorkflowFixture fx;
        fx.scenario[kInspect] = c.step;
        EXPECT_EQ(fx.call("inspect_whatsapp_android_export", {{"path", c.path}}),
                  (nlohmann::json{{"rejection", kUnreadable}}))
            << c.name;
        EXPECT_EQ(fx.engine_runs().size(), c.engine_runs ? 1u : 0u) << c.name;
    }
}

TEST(SenderInspection, busy_gate) {
    WorkflowFixture fx;
    fx.scenario[kInspect] = labels({"a"});
    const auto answers =
        fx.run({"!hold-installation",
                "inspect_whatsapp_android_export " + nlohmann::json{{"path", "relative"}}.dump()});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(
        answers[1],
        (nlohmann::json{
            {"rejection", "Palvatrenook is installing an update. Try again after it finishes."}}));
    EXPECT_TRUE(fx.engine_runs().empty());
}

}  // namespace
}  // namespace pv::test
