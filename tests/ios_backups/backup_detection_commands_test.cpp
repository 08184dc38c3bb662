// The detection commands through the command driver, with the fake engine
// giving the encryption verdicts.
#include <gtest/gtest.h>

#include "backup_fixture.h"

namespace pv::test {
namespace {

const std::string kInspect = "inspect-ios-backups";

nlohmann::json verdicts(std::size_t n, const std::string& status = "unencrypted",
                        const nlohmann::json& code = nullptr) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back({{"status", status}, {"error_code", code}});
    return {{"backups", list}};
}

std::vector<std::string> backup_ids(const nlohmann::json& answer) {
    std::vector<std::string> ids;
    for (const auto& b : answer["reply"]["backups"]) ids.push_back(b["id"]);
    return ids;
}

nlohmann::json detection(bool ok, const nlohmann::json& error, const nlohmann::json& root) {
    return {{"reply",
             {{"ok", ok},
              {"error", error},
              {"backup_root", root},
              {"backups", nlohmann::json::array()}}}};
}

std::string in_root(const std::string& root) {
    return "detect_ios_backups_in_root " + nlohmann::json{{"root", root}}.dump();
}

TEST(BackupDetectionCommands, picked_root_dated_ordered_and_checked) {
    WorkflowFixture fx;
    const std::string root = fx.path("picked");
    make_backup(root + "/five", "Info.plist", xml_date("Last Backup Date", "1970-01-01T00:00:05Z"));
    make_backup(root + "/undated", "Manifest.db");
    set_mtime(root + "/undated", -5);
    make_backup(root + "/nine", "Manifest.plist", xml_string("Date", "1970-01-01 00:00:09 +0000"));
    make_dirs(root + "/not-a-backup");
    fx.scenario[kInspect] = step(ok_reply(
        kInspect, {{"backups",
                    {{{"status", "unencrypted"}},
                     {{"status", "encrypted"}, {"error_code", "backup_encrypted"}},
                     {{"status", "unknown"}, {"error_code", "backup_metadata_missing"}}}}}));
    const auto answer = fx.call("detect_ios_backups_in_root", {{"root", "  " + root + "\t"}});
    const nlohmann::json expected = {{"reply",
                                      {{"ok", true},
                                       {"error", nullptr},
                                       {"backup_root", root},
                                       {"backups",
                                        {{{"id", "nine"},
                                          {"path", root + "/nine"},
                                          {"modified_at_epoch_ms", 9000},
                                          {"manifest_exists", true},
                                          {"encryption_status", "unencrypted"},
                                          {"encryption_error_code", nullptr},
                                          {"encryption_bridge_kind", nullptr}},
                                         {{"id", "five"},
                                          {"path", root + "/five"},
                                          {"modified_at_epoch_ms", 5000},
                                          {"manifest_exists", true},
                                          {"encryption_status", "encrypted"},
                                          {"encryption_error_code", "backup_encrypted"},
                                          {"encryption_bridge_kind", nullptr}},
                                         {{"id", "undated"},
                                          {"path", root + "/undated"},
                                          {"modified_at_epoch_ms", nullptr},
                                          {"manifest_exists", true},
                                          {"encryption_status", "unknown"},
                                          {"encryption_error_code", "backup_metadata_missing"},
                                          {"encryption_bridge_kind", nullptr}}}}}}};
    EXPECT_EQ(answer, expected);
    const auto runs = fx.engine_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(
        runs[0]["stdin"],
        nlohmann::json({{"backup_paths", {root + "/nine", root + "/five", root + "/undated"}}})
            .dump());
}

TEST(BackupDetectionCommands, invalid_and_unavailable_roots) {
    WorkflowFixture fx;
    write_file(fx.path("a-file"), "x");
    const auto answers =
        fx.run({in_root(""), in_root(" \u3000 "), in_root(fx.path("x") + std::string(1, '\0')),
                in_root(fx.path("missing")), in_root(fx.path("a-file"))});
    ASSERT_EQ(answers.size(), 5u);
    const auto invalid = detection(false, "The selected iPhone backup folder is invalid.", nullptr);
    EXPECT_EQ(answers[0], invalid);
    EXPECT_EQ(answers[1], invalid);
    EXPECT_EQ(answers[2], invalid);
    EXPECT_EQ(answers[3], detection(false, "The selected iPhone backup folder is unavailable.",
                                    fx.path("missing")));
    EXPECT_EQ(answers[4], detection(false, "The selected iPhone backup folder is unavailable.",
                                    fx.path("a-file")));
    EXPECT_TRUE(fx.engine_runs().empty());
}

TEST(BackupDetectionCommands, busy_gate_reads_nothing) {
    WorkflowFixture fx;
    const auto answers = fx.run({"!hold-installation", in_root(""), "detect_ios_backups {}"});
    ASSERT_EQ(answers.size(), 3u);
    const auto busy = detection(
        false, "Palvatrenook is installing an update. Try again after it finishes.", nullptr);
    EXPECT_EQ(answers[1], busy);
    EXPECT_EQ(answers[2], busy);
}

TEST(BackupDetectionCommands, standard_folder_candidates) {
    const std::string home_tail = "/Library/Application Support/MobileSync/Backup";
    const std::string appdata_tail = "/Apple Computer/MobileSync/Backup";
    const std::string profile_tail = "/Apple/MobileSync/Backup";
    {
        // HOME unset: APPDATA's folder is scanned.
        WorkflowFixture fx;
        make_backup(fx.path("appdata") + appdata_tail + "/one");
        make_backup(fx.path("profile") + profile_tail + "/two");
        fx.environment["HOME"] = "";
        fx.environment["APPDATA"] = fx.path("appdata");
        fx.environment["USERPROFILE"] = fx.path("profile");
        fx.scenario[kInspect] = step(ok_reply(kInspect, verdicts(1)));
        // An empty HOME still counts, and "/Library/..." does not exist.
        const auto answer = fx.call("detect_ios_backups", nlohmann::json::object());
        EXPECT_EQ(answer["reply"]["backup_root"], fx.path("appdata") + appdata_tail);
        EXPECT_EQ(backup_ids(answer), std::vector<std::string>{"one"});
    }
    {
        // The first existing candidate is a regular file: unavailable, and
        // the later candidates are not looked at.
        WorkflowFixture fx;
        make_dirs(fx.path("home/Library/Application Support/MobileSync"));
        write_file(fx.path("home") + home_tail, "x");
        make_backup(fx.path("appdata") + appdata_tail + "/one");
        fx.environment["HOME"] = fx.path("home");
        fx.environment["APPDATA"] = fx.path("appdata");
        EXPECT_EQ(fx.call("detect_ios_backups", nlohmann::json::object()),
                  detection(false, "The selected iPhone backup folder is unavailable.",
                            fx.path("home") + home_tail));
        EXPECT_EQ(fx.call("get_default_ios_backup_dir", nlohmann::json::object()),
                  (nlohmann::json{{"reply", nullptr}}));
    }
    {
        // None exists: ok, nothing scanned, no engine run.
        WorkflowFixture fx;
        fx.environment["HOME"] = fx.path("home");
        fx.environment["APPDATA"] = fx.path("appdata");
        fx.environment["USERPROFILE"] = fx.path("profile");
        EXPECT_EQ(fx.call("detect_ios_backups", nlohmann::json::object()),
                  detection(true, nullptr, nullptr));
        EXPECT_TRUE(fx.engine_runs().empty());
    }
    {
        WorkflowFixture fx;
        make_dirs(fx.path("home") + home_tail);
        fx.environment["HOME"] = fx.path("home");
        EXPECT_EQ(fx.call("get_default_ios_backup_dir", nlohmann::json::object()),
                  (nlohmann::json{{"reply", fx.path("home") + home_tail}}));
    }
}

TEST(BackupDetectionCommands, sixty_five_backups_take_two_engine_runs) {
    WorkflowFixture fx;
    const std::string root = fx.path("many");
    for (int i = 0; i < 65; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "b%02d", i);
        make_backup(root + "/" + name);
        set_mtime(root + "/" + name, 1000 + i);
    }
    // The first run answers too late; the second gives its verdict.
    nlohmann::json slow = step(ok_reply(kInspect, verdicts(64)));
    slow["delay_ms"] = 3000;
    fx.scenario[kInspect] = {
        slow, step(ok_reply(kInspect, verdicts(1, "encrypted", "backup_encrypted")))};
    fx.environment["PV_TEST_ENGINE_TIME_LIMIT_MS"] = "500";
    const auto answer = fx.call("detect_ios_backups_in_root", {{"root", root}});
    const auto& backups = answer["reply"]["backups"];
    ASSERT_EQ(backups.size(), 65u);
    EXPECT_EQ(answer["reply"]["ok"], true);
    EXPECT_EQ(backups[0]["id"], "b64");
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(backups[i]["encryption_status"], "unknown");
        EXPECT_EQ(backups[i]["encryption_error_code"], "backup_validation_unavailable");
        EXPECT_EQ(backups[i]["encryption_bridge_kind"], "runtime_timeout");
    }
    EXPECT_EQ(backups[64]["id"], "b00");
    EXPECT_EQ(backups[64]["encryption_status"], "encrypted");
    EXPECT_EQ(backups[64]["encryption_bridge_kind"], nullptr);
    const auto runs = fx.engine_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(runs[0]["stdin"].get<std::string>())["backup_paths"].size(),
              64u);
    EXPECT_EQ(nlohmann::json::parse(runs[1]["stdin"].get<std::string>())["backup_paths"],
              nlohmann::json::array({root + "/b00"}));
}

TEST(BackupDetectionCommands, refused_replies_mark_every_backup) {
    struct Case {
        std::string name;
        nlohmann::json result;
        std::string kind;
    };
    nlohmann::json third_key = verdicts(2);
    third_key["backups"][1]["path"] = "/x";
    const Case cases[] = {
        {"one entry short", verdicts(1), "runtime_protocol_mismatch"},
        {"one entry more", verdicts(3), "runtime_protocol_mismatch"},
        {"unencrypted with a code", verdicts(2, "unencrypted", ""), "runtime_protocol_mismatch"},
        {"encrypted without code", verdicts(2, "encrypted"), "runtime_protocol_mismatch"},
        {"capital status", verdicts(2, "Encrypted", "backup_encrypted"),
         "runtime_protocol_mismatch"},
        {"unknown with encrypted code", verdicts(2, "unknown", "backup_encrypted"),
         "runtime_protocol_mismatch"},
        {"element with a third key", third_key, "runtime_output_invalid"},
    };
    for (const auto& c : cases) {
        WorkflowFixture fx;
        make_backup(fx.path("r/a"));
        make_backup(fx.path("r/b"));
        fx.scenario[kInspect] = step(ok_reply(kInspect, c.result));
        const auto answer = fx.call("detect_ios_backups_in_root", {{"root", fx.path("r")}});
        ASSERT_EQ(answer["reply"]["backups"].size(), 2u) << c.name;
        for (const auto& b : answer["reply"]["backups"]) {
            EXPECT_EQ(b["encryption_status"], "unknown") << c.name;
            EXPECT_EQ(b["encryption_error_code"], "backup_validation_unavailable") << c.name;
            EXPECT_EQ(b["encryption_bridge_kind"], c.kind) << c.name;
        }
    }
    {
        WorkflowFixture fx;
        make_backup(fx.path("r/a"));
        fx.scenario[kInspect] = step(error_reply(kInspect, "inspection_failed"), 4);
        const auto answer = fx.call("detect_ios_backups_in_root", {{"root", fx.path("r")}});
        EXPECT_EQ(answer["reply"]["backups"][0]["encryption_bridge_kind"],
                  "runtime_extract_failed");
    }
}

TEST(BackupDetectionCommands, relative_root_gives_relative_paths_the_engine_refuses) {
    WorkflowFixture fx;
    char* cwd = ::getcwd(nullptr, 0);
    std::string relative;
    for (const char* p = cwd; *p; ++p) {
        if (*p == '/') relative += "../";
    }
    std::free(cwd);
    relative += fx.path("rel").substr(1);
    make_backup(fx.path("rel/a"));
    const auto answer = fx.call("detect_ios_backups_in_root", {{"root", relative}});
    ASSERT_EQ(answer["reply"]["backups"].size(), 1u);
    EXPECT_EQ(answer["reply"]["backups"][0]["encryption_bridge_kind"], "invalid_request");
    EXPECT_TRUE(fx.engine_runs().empty());
}

TEST(BackupDetectionCommands, fifo_named_info_plist_does_not_hang) {
    WorkflowFixture fx;
    make_backup(fx.path("r/a"));
    ASSERT_EQ(::mkfifo(fx.path("r/a/Info.plist").c_str(), 0600), 0);
    fx.scenario[kInspect] = step(ok_reply(kInspect, verdicts(1)));
    const auto answer = fx.call("detect_ios_backups_in_root", {{"root", fx.path("r")}});
    EXPECT_EQ(backup_ids(answer), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace pv::test
