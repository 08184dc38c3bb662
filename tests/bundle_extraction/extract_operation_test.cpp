// The bundle extraction bridge operation on its own: its request checks and
// the request object it writes.
#include <gtest/gtest.h>

#include <functional>

#include "fake_engine_support.h"
#include "python_runtime/bundle_extraction.h"

namespace pv::python_runtime {
namespace {

using K = PythonRuntimeBridgeErrorKind;

ExtractRuntimeRequest minimal() {
    ExtractRuntimeRequest r;
    r.channels = {"sms_ios"};
    r.bundle_dir = "relative/bundle";
    return r;
}

TEST(ExtractOperation, minimal_request_object) {
    EXPECT_EQ(
        extract_request_json(minimal()),
        R"({"channels":["sms_ios"],"bundle_dir":"relative/bundle","include_direct_chats":false,)"
        R"("include_group_chats":false,"whatsapp_android_exports":[]})");
    auto r = minimal();
    r.contact = "";
    r.backup_path = "b";
    EXPECT_EQ(
        extract_request_json(r),
        R"({"backup_path":"b","channels":["sms_ios"],"contact":"","bundle_dir":"relative/bundle",)"
        R"("include_direct_chats":false,"include_group_chats":false,"whatsapp_android_exports":[]})");
}

TEST(ExtractOperation, request_checks_before_the_engine) {
    test::PrivateTempDir dir;
    const std::string record = dir.root() + "/runs.jsonl";
    const auto executor = test::FakeEngineExecutor(
        test::write_scenario(dir.root(), {{"record", record}, {"extract", {{"exit_code", 70}}}}));
    struct Case {
        std::string name;
        std::function<void(ExtractRuntimeRequest&)> change;
        bool refused;
    };
    const Case cases[] = {
        {"no channel", [](auto& r) { r.channels.clear(); }, true},
        {"blank channel", [](auto& r) { r.channels.push_back("  "); }, true},
        {"blank bundle", [](auto& r) { r.bundle_dir = " "; }, true},
        {"blank export", [](auto& r) { r.whatsapp_android_exports = {" "}; }, true},
        {"android without exports", [](auto& r) { r.channels.push_back("whatsapp_android"); },
         true},
        {"NUL contact", [](auto& r) { r.contact = std::string("a\0b", 3); }, true},
        {"NUL start", [](auto& r) { r.start = std::string("\0", 1); }, true},
        {"spaced android name needs no exports",
         [](auto& r) { r.channels.push_back(" whatsapp_android"); }, false},
        {"exports without android", [](auto& r) { r.whatsapp_android_exports = {"/e.txt"}; },
         false},
        {"unknown channel twice",
         [](auto& r) {
             r.channels = {"x", "x"};
         },
         false},
    };
    for (const auto& c : cases) {
        auto r = minimal();
        c.change(r);
        const auto result = extract(r, executor);
        ASSERT_FALSE(result) << c.name;
        // Without a scenario entry the fake engine writes nothing, so a
        // request that passes fails later with another kind.
        EXPECT_EQ(result.error().kind == K::InvalidRequest, c.refused) << c.name;
    }
    EXPECT_EQ(test::read_record(record).size(), 3u);
}

}  // namespace
}  // namespace pv::python_runtime
