// open_file_with_default_app: a missing file, the launch through a stand-in
// opener (exit 0, non-zero, killed, missing), and the desktop's own launcher
// when no application handles the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

nlohmann::json rejection_text(const std::string& text) {
    return {{"rejection", text}};
}

std::string write_opener(WorkflowFixture& fx, const std::string& ending) {
    const std::string opener = fx.path("opener.sh");
    write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + fx.path("opened") + "\"\n" +
                           ending + "\n");
    ::chmod(opener.c_str(), 0755);
    return opener;
}

TEST(OpenFile, stand_in_opener_outcomes) {
    struct Case {
        std::string name;
        std::string ending;
        bool ok;
    };
    const Case cases[] = {
        {"exits 0", "exit 0", true},
        {"exits 3", "exit 3", false},
        {"killed", "kill -9 $$", false},
    };
    for (const auto& c : cases) {
        WorkflowFixture fx;
        const std::string file = fx.path("Palvatrenook_Jane_1234_0a1b2c3d.pdf");
        write_file(file, "%PDF");
        fx.environment["PV_TEST_OPENER"] = write_opener(fx, c.ending);
        const auto answer = fx.call("open_file_with_default_app", {{"path", file}});
        if (c.ok) {
            EXPECT_EQ(answer, (nlohmann::json{{"reply", nullptr}})) << c.name;
        } else {
            EXPECT_EQ(answer, rejection_text("Could not open file: " + file)) << c.name;
        }
        EXPECT_EQ(read_file(fx.path("opened")), "1\n" + file + "\n") << c.name;
    }
}

TEST(OpenFile, missing_file_and_missing_opener) {
    WorkflowFixture fx;
    write_file(fx.path("a.pdf"), "%PDF");
    fx.environment["PV_TEST_OPENER"] = fx.path("no-such-opener");
    const auto answers = fx.run(
        {"open_file_with_default_app " + nlohmann::json{{"path", fx.path("missing.pdf")}}.dump(),
         "open_file_with_default_app " + nlohmann::json{{"path", fx.path("a.pdf")}}.dump(),
         "!hold-installation",
         "open_file_with_default_app " + nlohmann::json{{"path", fx.path("gone")}}.dump()});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], rejection_text("File not found: " + fx.path("missing.pdf")));
    EXPECT_EQ(answers[1], rejection_text("Could not open file: No such file or directory"));
    // No operation permit: an installation does not stop it.
    EXPECT_EQ(answers[3], rejection_text("File not found: " + fx.path("gone")));
}

TEST(OpenFile, relative_path_reaches_the_opener_absolute) {
    WorkflowFixture fx;
    write_file(fx.path("b.pdf"), "%PDF");
    fx.environment["PV_TEST_OPENER"] = write_opener(fx, "exit 0");
    char* cwd = ::getcwd(nullptr, 0);
    std::string relative;
    for (const char* p = cwd; *p; ++p) {
        if (*p == '/') relative += "../";
    }
    std::free(cwd);
    relative += fx.path("b.pdf").substr(1);
    EXPECT_EQ(fx.call("open_file_with_default_app", {{"path", relative}}),
              (nlohmann::json{{"reply", nullptr}}));
    const std::string opened = read_file(fx.path("opened"));
    EXPECT_EQ(opened.substr(0, 3), "1\n/");
}

TEST(OpenFile, desktop_launcher_without_any_application) {
    WorkflowFixture fx;
    write_file(fx.path("c.pdf"), "%PDF");
    make_dirs(fx.path("empty"));
    for (const char* key : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CONFIG_HOME"}) {
        fx.environment[key] = fx.path("empty");
    }
    fx.environment["PV_TEST_OPENER"] = "";
    fx.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + fx.path("no-bus");
    const auto answer = fx.call("open_file_with_default_app", {{"path", fx.path("c.pdf")}});
    ASSERT_TRUE(answer.contains("rejection")) << answer;
    const std::string text = answer["rejection"];
    EXPECT_TRUE(text.starts_with("Could not open file: ")) << text;
    EXPECT_NE(text, "Could not open file: " + fx.path("c.pdf"));
}

}  // namespace
}  // namespace pv::test
