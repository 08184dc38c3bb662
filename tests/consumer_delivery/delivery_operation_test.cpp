// The delivery and share-ZIP bridge operations on their own: the looser
// file-name rule and the derived paths, byte for byte.
#include <gtest/gtest.h>

#include "fake_engine_support.h"
#include "python_runtime/consumer_export_delivery.h"
#include "python_runtime/consumer_share_zip.h"

namespace pv::python_runtime {
namespace {

using K = PythonRuntimeBridgeErrorKind;

TEST(DeliveryOperation, pdf_filename_form_rule) {
    struct Case {
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {"Palvatrenook_.pdf", true},
        {"Conversation_.pdf", true},
        {"Palvatrenook_", false},
        {"Palvatrenook_.pd", false},
        {"Palvatrenook_x.pdf", true},
        {"Palvatrenook_" + std::string(203, 'a') + ".pdf", true},
        {"Palvatrenook_" + std::string(204, 'a') + ".pdf", false},
        {"Palvatrenook_a b.pdf", false},
        {"Palvatrenook_a-b.pdf", false},
        {"Palvatrenook_a/b.pdf", false},
        {"Palvatrenook_\xc3\xa9.pdf", false},
        {"palvatrenook_a.pdf", false},
        {"Palvatrenook_a.PDF", false},
        {std::string("Palvatrenook_\0.pdf", 18), false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deliverable_pdf_filename(c.name), c.ok) << c.name << " " << c.name.size();
    }
}

struct OperationFixture {
    test::PrivateTempDir dir;
    nlohmann::json scenario = nlohmann::json::object();
    std::string record() const { return dir.root() + "/runs.jsonl"; }
    test::FakeEngineExecutor executor() {
        nlohmann::json s = scenario;
        s["record"] = record();
        return test::FakeEngineExecutor(test::write_scenario(dir.root(), s));
    }
};

std::string reply_line(const std::string& command, const nlohmann::json& result) {
    return nlohmann::json(
               {{"ok", true}, {"command", command}, {"result", result}, {"error", nullptr}})
               .dump() +
           "\n";
}

TEST(DeliveryOperation, derived_paths_keep_the_parent_as_written) {
    const std::string name = "Palvatrenook_J_1234_0a1b2c3d.pdf";
    const std::string stem = "Palvatrenook_J_1234_0a1b2c3d";
    struct Case {
        std::string output_parent;
        std::string reported_parent;
        bool accepted;
    };
    const Case cases[] = {
        {"/out/", "/out/", true},       // no doubled separator
        {"/out/.", "/out/./", true},    // "/." stays
        {"/out/.", "/out/", false},     // the cleaned path is not the derived one
        {"/out//x", "/out//x/", true},  // repeated separators stay
    };
    for (const auto& c : cases) {
        OperationFixture fx;
        const std::string folder = c.reported_parent + stem;
        fx.scenario["deliver-consumer-export"] = {
            {"stdout",
             reply_line("deliver-consumer-export", {{"export_folder", folder},
                                                    {"pdf_path", folder + "/" + name},
                                                    {"attachments_folder", folder + "/attachments"},
                                                    {"attachment_count", 0},
                                                    {"private_stage_compacted", false}})}};
        const auto result = deliver_consumer_export(
            {"/tmp/palvatrenook-consumer-s", "/tmp/palvatrenook-consumer-p.pdf", c.output_parent,
             name, false},
            fx.executor());
        EXPECT_EQ(result.ok(), c.accepted) << c.output_parent << " vs " << c.reported_parent;
        if (!result) {
            EXPECT_EQ(result.error().kind, K::RuntimeProtocolMismatch);
        }
    }
}

TEST(DeliveryOperation, relative_inputs_start_no_engine) {
    OperationFixture fx;
    const auto executor = fx.executor();
    const std::string name = "Palvatrenook_J_1234_0a1b2c3d.pdf";
    const DeliverConsumerExportRequest requests[] = {
        {"tmp/s", "/p.pdf", "/out", name, false},
        {"/s", "p.pdf", "/out", name, false},
        {"/s", "/p.pdf", "out", name, false},
        {"/s", "/p.pdf", "   ", name, false},
    };
    for (const auto& r : requests) {
        const auto result = deliver_consumer_export(r, executor);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, K::InvalidRequest);
    }
    const auto zip = create_consumer_share_zip({"/s", "relative/folder"}, executor);
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().kind, K::InvalidRequest);
    EXPECT_TRUE(test::read_record(fx.record()).empty());
}

TEST(DeliveryOperation, share_zip_of_the_root_runs_then_fails) {
    OperationFixture fx;
    fx.scenario["create-consumer-share-zip"] = {
        {"stdout", reply_line("create-consumer-share-zip", {{"zip_path", "/.zip"}})}};
    const auto result = create_consumer_share_zip({"/s", "/"}, fx.executor());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, K::RuntimeProtocolMismatch);
    EXPECT_EQ(test::read_record(fx.record()).size(), 1u);
}

}  // namespace
}  // namespace pv::python_runtime
