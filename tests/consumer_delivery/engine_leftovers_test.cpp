// What the host takes away after an engine child of a render, a delivery or
// a share ZIP stopped half way, and what it never touches: only names that
// child could have made (its pid in the engine's grammar), new since the run
// began, and final names proven to be that run's.
#include <gtest/gtest.h>

#include <functional>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

const std::string kStem = "Palvatrenook_Jane_Doe_1234_0a1b2c3d";
const std::string kName = kStem + ".pdf";
const std::string kHex = "0123456789abcdef0123456789abcdef";

struct LeftoversFixture : WorkflowFixture {
    std::string stage = tmp() + "/palvatrenook-consumer-anything";
    std::string pdf = tmp() + "/palvatrenook-consumer-pdf-render1.pdf";
    std::string out = path("out");

    LeftoversFixture() {
        make_dirs(stage);
        write_file(pdf, "%PDF the conversation");
        make_dirs(out);
    }
    nlohmann::json delivery(bool make_zip = true) const {
        return {{"bundleDir", stage},
                {"pdfPath", pdf},
                {"outputParent", out},
                {"pdfFilename", kName},
                {"makeZip", make_zip}};
    }
};

nlohmann::json file(const std::string& path, const std::string& content = "message content") {
    return {{"path", path}, {"content", content}};
}
nlohmann::json dir(const std::string& path) {
    return {{"path", path}, {"dir", true}};
}

// An engine child that writes `files` and is then killed.
nlohmann::json killed_after(const nlohmann::json& files) {
    return {{"files", files}, {"signal", 9}};
}

const std::string kHidden = "${request:output_parent}/." + kStem + ".palvatrenook-${pid}-" + kHex;

TEST(EngineLeftovers, a_stopped_delivery_leaves_nothing_of_its_own) {
    struct Case {
        std::string name;
        nlohmann::json files;
        bool make_zip = true;
    };
    const std::string final_folder = "${request:output_parent}/" + kStem;
    const std::string final_zip = final_folder + ".zip";
    const nlohmann::json delivered_folder = {
        dir(final_folder), file(final_folder + "/" + kName, "%PDF the conversation"),
        dir(final_folder + "/attachments"), file(final_folder + "/attachments/0001_a.jpg")};
    auto with = [](nlohmann::json base, const std::vector<nlohmann::json>& more) {
        for (const auto& m : more) base.push_back(m);
        return base;
    };
    const Case cases[] = {
        {"half-written hidden folder and ZIP",
         {dir(kHidden + ".partial"), file(kHidden + ".partial/" + kName),
          file(kHidden + ".zip.partial")}},
        {"folder moved into place, ZIP still hidden",
         with(delivered_folder, {file(kHidden + ".zip.partial", "PK")})},
        {"ZIP linked into place beside its hidden name",
         with(delivered_folder, {file(kHidden + ".zip.partial", "PK"),
                                 {{"path", final_zip}, {"hardlink", kHidden + ".zip.partial"}}})},
        {"hidden ZIP name already gone", with(delivered_folder, {file(final_zip, "PK")})},
        {"no ZIP asked for", delivered_folder, false},
    };
    for (const auto& c : cases) {
        LeftoversFixture fx;
        fx.scenario["deliver-consumer-export"] = killed_after(c.files);
        EXPECT_EQ(fx.call("deliver_consumer_export", fx.delivery(c.make_zip)),
                  rejection_code("consumer_export_failed"))
            << c.name;
        EXPECT_EQ(list_dir(fx.out), std::vector<std::string>{}) << c.name;
    }
}

TEST(EngineLeftovers, nothing_the_child_cannot_have_made_is_touched) {
    struct Case {
        std::string name;
        std::function<void(LeftoversFixture&)> before;  // the user's own files
        nlohmann::json files;                           // what the child writes
        std::vector<std::string> kept;
        bool make_zip = true;
    };
    const std::string final_folder = "${request:output_parent}/" + kStem;
    const Case cases[] = {
        {"another process's partials and names off the grammar",
         nullptr,
         {dir("${request:output_parent}/." + kStem + ".palvatrenook-1-" + kHex + ".partial"),
          file("${request:output_parent}/." + kStem + ".palvatrenook-${pid}-abc.partial"),
          file("${request:output_parent}/.Other_stem.palvatrenook-${pid}-" + kHex + ".partial"),
          file("${request:output_parent}/." + kStem + ".palvatrenook-${pid}-" + kHex + ".pdf")},
         {".Other_stem.palvatrenook-PID-" + kHex + ".partial",
          "." + kStem + ".palvatrenook-1-" + kHex + ".partial",
          "." + kStem + ".palvatrenook-PID-" + kHex + ".pdf",
          "." + kStem + ".palvatrenook-PID-abc.partial"}},
        {"a folder of that name that does not hold this PDF",
         nullptr,
         {dir(final_folder), file(final_folder + "/" + kName, "%PDF another conversation"),
          dir(final_folder + "/attachments")},
         {kStem}},
        {"a folder of that name with something more in it",
         nullptr,
         {dir(final_folder), file(final_folder + "/" + kName, "%PDF the conversation"),
          dir(final_folder + "/attachments"), file(final_folder + "/notes.txt")},
         {kStem}},
        {"a ZIP of that name without the folder or a hidden twin",
         nullptr,
         {file(final_folder + ".zip", "PK")},
         {kStem + ".zip"}},
        {"a ZIP of that name when none was asked for",
         nullptr,
         {dir(final_folder), file(final_folder + "/" + kName, "%PDF the conversation"),
          dir(final_folder + "/attachments"), file(final_folder + ".zip", "PK")},
         {kStem + ".zip"},
         false},
        {"the user's ZIP of that name, there before the run",
         [](LeftoversFixture& fx) { write_file(fx.out + "/" + kStem + ".zip", "PK mine"); },
         {dir(final_folder), file(final_folder + "/" + kName, "%PDF the conversation"),
          dir(final_folder + "/attachments")},
         {kStem + ".zip"}},
    };
    for (const auto& c : cases) {
        LeftoversFixture fx;
        if (c.before) c.before(fx);
        fx.scenario["deliver-consumer-export"] = killed_after(c.files);
        fx.call("deliver_consumer_export", fx.delivery(c.make_zip));
        const auto runs = fx.engine_runs();
        ASSERT_EQ(runs.size(), 1u) << c.name;
        // The child's own pid stands where the names say PID.
        const std::string pid = std::to_string(runs[0]["pid"].get<long>());
        std::vector<std::string> expected;
        for (auto name : c.kept) {
            if (auto at = name.find("PID"); at != std::string::npos) name.replace(at, 3, pid);
            expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(list_dir(fx.out), expected) << c.name;
    }
}

TEST(EngineLeftovers, a_stopped_render_takes_only_its_own_pdf) {
    LeftoversFixture fx;
    const std::string earlier = "palvatrenook-consumer-pdf-7-" + kHex + ".pdf";
    write_file(fx.tmp() + "/" + earlier, "%PDF an earlier render the interface holds");
    fx.scenario["render-consumer-pdf"] =
        killed_after({file(fx.tmp() + "/palvatrenook-consumer-pdf-${pid}-" + kHex + ".pdf"),
                      file(fx.tmp() + "/palvatrenook-consumer-pdf-${pid}-short.pdf"),
                      file(fx.tmp() + "/palvatrenook-consumer-pdf-1-" + kHex + ".pdf")});
    EXPECT_EQ(fx.call("generate_consumer_pdf", {{"bundleDir", fx.stage}}),
              rejection_code("pdf_render_failed"));
    const std::string pid = std::to_string(fx.engine_runs().at(0)["pid"].get<long>());
    // The child's own PDF went; the rest stay.
    std::vector<std::string> expected = {
        "palvatrenook-consumer-anything", "palvatrenook-consumer-pdf-1-" + kHex + ".pdf", earlier,
        "palvatrenook-consumer-pdf-" + pid + "-short.pdf", "palvatrenook-consumer-pdf-render1.pdf"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_dir(fx.tmp()), expected);
}

TEST(EngineLeftovers, a_stopped_share_zip_takes_its_zip_only_while_the_hidden_twin_proves_it) {
    const std::string folder_name = kStem;
    auto zip_files = [&](bool twin) {
        const std::string hidden = "${request:export_folder}/../." + folder_name +
                                   ".palvatrenook-${pid}-" + kHex + ".zip.partial";
        nlohmann::json files = {file(hidden, "PK")};
        if (twin) {
            files.push_back({{"path", "${request:export_folder}.zip"}, {"hardlink", hidden}});
        } else {
            files.push_back(file("${request:export_folder}.zip", "PK"));
        }
        return files;
    };
    for (bool twin : {true, false}) {
        LeftoversFixture fx;
        make_dirs(fx.out + "/" + kStem);
        fx.scenario["create-consumer-share-zip"] = killed_after(zip_files(twin));
        EXPECT_EQ(fx.call("create_consumer_share_zip",
                          {{"bundleDir", fx.stage}, {"exportFolder", fx.out + "/" + kStem}}),
                  rejection_code("consumer_share_zip_failed"));
        const std::vector<std::string> expected =
            twin ? std::vector<std::string>{kStem}
                 : std::vector<std::string>{kStem, kStem + ".zip"};
        EXPECT_EQ(list_dir(fx.out), expected) << (twin ? "linked" : "not linked");
    }
}

}  // namespace
}  // namespace pv::test
