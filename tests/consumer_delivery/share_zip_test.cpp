// create_consumer_share_zip: the export folder must be a delivered one, and
// the ZIP the engine reports must be a non-empty regular file beside it.
#include <gtest/gtest.h>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

const std::string kZip = "create-consumer-share-zip";
const std::string kStem = "Palvatrenook_Jane_Doe_1234_0a1b2c3d";

struct ShareZipFixture : WorkflowFixture {
    std::string stage = tmp() + "/palvatrenook-consumer-zipstage";
    std::string folder = path("out/" + kStem);

    ShareZipFixture() {
        make_dirs(stage);
        make_dirs(folder);
    }
    nlohmann::json args(const std::string& export_folder) const {
        return {{"bundleDir", stage}, {"exportFolder", export_folder}};
    }
    // The engine writes `zip_entry` (a file step entry) and reports the path.
    void engine_writes(const nlohmann::json& zip_entry) {
        nlohmann::json s = step(ok_reply(kZip, {{"zip_path", "${request:export_folder}.zip"}}));
        s["files"] = nlohmann::json::array({zip_entry});
        scenario[kZip] = s;
    }
};

TEST(ShareZip, zip_kinds_on_disk) {
    struct Case {
        std::string name;
        std::function<nlohmann::json(ShareZipFixture&)> entry;
        bool accepted;
    };
    const Case cases[] = {
        {"one byte",
         [](ShareZipFixture&) {
             return nlohmann::json{{"path", "${request:export_folder}.zip"}, {"content", "P"}};
         },
         true},
        {"empty",
         [](ShareZipFixture&) {
             return nlohmann::json{{"path", "${request:export_folder}.zip"}, {"content", ""}};
         },
         false},
        {"directory",
         [](ShareZipFixture&) {
             return nlohmann::json{{"path", "${request:export_folder}.zip"}, {"dir", true}};
         },
         false},
        {"link to a real zip",
         [](ShareZipFixture& fx) {
             write_file(fx.path("real.zip"), "PK data");
             return nlohmann::json{{"path", "${request:export_folder}.zip"},
                                   {"symlink", fx.path("real.zip")}};
         },
         false},
    };
    for (const auto& c : cases) {
        ShareZipFixture fx;
        fx.engine_writes(c.entry(fx));
        const auto answer = fx.call("create_consumer_share_zip", fx.args(fx.folder));
        if (c.accepted) {
            EXPECT_EQ(answer, (nlohmann::json{{"reply", {{"zip_path", fx.folder + ".zip"}}}}))
                << c.name;
        } else {
            EXPECT_EQ(answer, rejection_code("consumer_share_zip_failed")) << c.name;
        }
    }
}

TEST(ShareZip, reported_path_must_be_the_derived_one) {
    ShareZipFixture fx;
    write_file(fx.path("out/other.zip"), "PK");
    fx.scenario[kZip] = step(ok_reply(kZip, {{"zip_path", fx.path("out/other.zip")}}));
    EXPECT_EQ(fx.call("create_consumer_share_zip", fx.args(fx.folder)),
              rejection_code("consumer_share_zip_failed"));
    fx.scenario[kZip] = step(ok_reply(kZip, {{"zip_path", fx.folder + ".zip"}, {"extra", 1}}));
    write_file(fx.folder + ".zip", "PK");
    EXPECT_EQ(fx.call("create_consumer_share_zip", fx.args(fx.folder)),
              rejection_code("consumer_share_zip_failed"));
}

TEST(ShareZip, request_checks) {
    ShareZipFixture fx;
    make_dirs(fx.path("out/Renamed_by_user"));
    make_symlink(fx.folder, fx.path("out/" + kStem.substr(0, kStem.size() - 1) + "e"));
    make_dirs(fx.stage + "/" + kStem);
    make_dirs(fx.path("linked-parent-real/" + kStem));
    make_symlink(fx.path("linked-parent-real"), fx.path("linked-parent"));
    fx.engine_writes({{"path", "${request:export_folder}.zip"}, {"content", "PK"}});
    const std::string invalid = "invalid_consumer_share_zip_request";
    struct Case {
        std::string name;
        nlohmann::json args;
        std::string code;
    };
    auto with_stage = [&](const std::string& stage) {
        auto a = fx.args(fx.folder);
        a["bundleDir"] = stage;
        return a;
    };
    const Case cases[] = {
        {"renamed folder", fx.args(fx.path("out/Renamed_by_user")), invalid},
        {"folder is a link", fx.args(fx.path("out/" + kStem.substr(0, kStem.size() - 1) + "e")),
         invalid},
        {"folder is a link, spelled with /.",
         fx.args(fx.path("out/" + kStem.substr(0, kStem.size() - 1) + "e/.")), invalid},
        {"folder is a link, spelled with /",
         fx.args(fx.path("out/" + kStem.substr(0, kStem.size() - 1) + "e/")), invalid},
        {"folder inside the stage", fx.args(fx.stage + "/" + kStem), invalid},
        {"parent is a link", fx.args(fx.path("linked-parent/" + kStem)), invalid},
        {"missing folder", fx.args(fx.path("out/Palvatrenook_Jane_1234_00000000")), invalid},
        {"relative folder", fx.args("out/" + kStem), invalid},
        {"stage missing", with_stage(fx.tmp() + "/palvatrenook-consumer-gone"), invalid},
        {"stage relative", with_stage("palvatrenook-consumer-zipstage"), invalid},
        {"trailing slash", fx.args(fx.folder + "/"), ""},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back("create_consumer_share_zip " + c.args.dump());
    const auto answers = fx.run(lines);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (cases[i].code.empty()) {
            EXPECT_EQ(answers[i], (nlohmann::json{{"reply", {{"zip_path", fx.folder + ".zip"}}}}))
                << cases[i].name;
        } else {
            EXPECT_EQ(answers[i], rejection_code(cases[i].code)) << cases[i].name;
        }
    }
    const auto runs = fx.engine_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["stdin"],
              nlohmann::json({{"bundle_dir", fx.stage}, {"export_folder", fx.folder}}).dump());
}

TEST(ShareZip, engine_codes_pass_through) {
    ShareZipFixture fx;
    fx.scenario[kZip] = step(error_reply(kZip, "consumer_pdf_missing_or_unsafe"), 2);
    EXPECT_EQ(fx.call("create_consumer_share_zip", fx.args(fx.folder)),
              rejection_code("consumer_pdf_missing_or_unsafe"));
}

}  // namespace
}  // namespace pv::test
