// finalize_consumer_pdf: where the copy may go, that it replaces only when
// asked, and that it never leaves a hidden promotion file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "workflow_fixture.h"

namespace pv::test {
namespace {

const nlohmann::json kNull = {{"reply", nullptr}};

std::string finalize_line(const std::string& pdf, const std::string& destination, bool replace) {
    return "finalize_consumer_pdf " + nlohmann::json{{"pdfPath", pdf},
                                                     {"destinationPath", destination},
                                                     {"replaceExisting", replace}}
                                          .dump();
}

nlohmann::json finalized(const std::string& destination) {
    return {{"reply", {{"final_pdf_path", destination}}}};
}

bool hidden_files_left(const std::string& folder) {
    for (const auto& name : list_dir(folder)) {
        if (name.find(".palvatrenook-") != std::string::npos) return true;
    }
    return false;
}

TEST(FinalizeConsumerPdf, refusal_table) {
    WorkflowFixture fx;
    const std::string pdf = fx.tmp() + "/palvatrenook-consumer-final.pdf";
    write_file(pdf, "%PDF-1.7 body");
    make_dirs(fx.path("out/existing-folder.pdf"));
    write_file(fx.path("out/existing.pdf"), "old");
    make_symlink(fx.path("out/existing.pdf"), fx.path("out/link.pdf"));
    make_symlink(fx.path("out"), fx.path("out-link"));
    write_file(fx.path("a-file"), "x");
    make_symlink(fx.tmp(), fx.path("tmp-alias"));

    struct Case {
        std::string destination;
        bool replace;
        std::string code;
    };
    const Case cases[] = {
        {"/", false, "pdf_parent_not_found"},
        {"", false, "pdf_parent_not_found"},
        {"Chat.pdf", false, "pdf_parent_not_found"},
        {fx.path("missing/Chat.pdf"), false, "pdf_parent_not_found"},
        {fx.path("out/.."), false, "invalid_destination_name"},
        {fx.path("tmp-alias/palvatrenook-consumer-final.pdf"), true,
         "invalid_consumer_destination"},
        {pdf, true, "invalid_consumer_destination"},
        {fx.path("out/Chat.txt"), false, "invalid_destination_name"},
        {fx.path("out/Chat"), false, "invalid_destination_name"},
        {fx.path("out/.pdf"), false, "invalid_destination_name"},
        {fx.path("out/Chat.pdfx"), false, "invalid_destination_name"},
        {fx.path("out/Chat."), false, "invalid_destination_name"},
        {fx.path("out-link/Chat.pdf"), false, "invalid_destination_parent"},
        {fx.path("a-file/Chat.pdf"), false, "invalid_destination_parent"},
        {fx.path("out/existing.pdf"), false, "output_already_exists"},
        {fx.path("out/existing-folder.pdf"), true, "invalid_destination_path"},
        {fx.path("out/existing-folder.pdf"), false, "invalid_destination_path"},
        {fx.path("out/link.pdf"), true, "invalid_destination_path"},
        {fx.path("out/link.pdf"), false, "invalid_destination_path"},
        {fx.path("out/Chat") + '\0' + ".pdf", false, "pdf_destination_check_failed"},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back(finalize_line(pdf, c.destination, c.replace));
    const auto answers = fx.run(lines);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], rejection_code(cases[i].code)) << cases[i].destination;
    }
    EXPECT_EQ(read_file(pdf), "%PDF-1.7 body");
    EXPECT_EQ(read_file(fx.path("out/existing.pdf")), "old");
    EXPECT_FALSE(hidden_files_left(fx.path("out")));
}

TEST(FinalizeConsumerPdf, copies_then_removes_the_temporary_pdf) {
    WorkflowFixture fx;
    make_dirs(fx.path("out"));
    write_file(fx.path("out/existing.pdf"), "old");
    const std::string body(300000, 'p');
    struct Case {
        std::string destination;
        bool replace;
    };
    const Case cases[] = {
        {fx.path("out/New.PDF"), false},
        {fx.path("out/existing.pdf"), true},
        {fx.path("out//./Mixed.pDf"), false},
        {fx.path("out/Fresh.pdf"), true},
    };
    for (const auto& c : cases) {
        const std::string pdf = fx.tmp() + "/palvatrenook-consumer-copy.pdf";
        write_file(pdf, body);
        EXPECT_EQ(fx.call("finalize_consumer_pdf", {{"pdfPath", pdf},
                                                    {"destinationPath", c.destination},
                                                    {"replaceExisting", c.replace}}),
                  finalized(c.destination));
        EXPECT_FALSE(exists_no_follow(pdf));
        EXPECT_EQ(read_file(c.destination), body);
        struct stat st {};
        ASSERT_EQ(::stat(c.destination.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.destination;
        EXPECT_FALSE(hidden_files_left(fx.path("out")));
    }
}

TEST(FinalizeConsumerPdf, relative_destination_is_answered_as_given) {
    WorkflowFixture fx;
    make_dirs(fx.path("out"));
    const std::string pdf = fx.tmp() + "/palvatrenook-consumer-rel.pdf";
    write_file(pdf, "%PDF");
    // The driver runs in the test's working directory; reach the scratch
    // folder from there with a relative path.
    char* cwd = ::getcwd(nullptr, 0);
    std::string relative;
    for (const char* p = cwd; *p; ++p) {
        if (*p == '/') relative += "../";
    }
    std::free(cwd);
    relative += fx.path("out").substr(1) + "/./Rel.pdf";
    EXPECT_EQ(
        fx.call("finalize_consumer_pdf",
                {{"pdfPath", pdf}, {"destinationPath", relative}, {"replaceExisting", false}}),
        finalized(relative));
    EXPECT_EQ(read_file(fx.path("out/Rel.pdf")), "%PDF");
}

TEST(FinalizeConsumerPdf, temporary_pdf_codes_come_first) {
    WorkflowFixture fx;
    make_dirs(fx.path("out"));
    EXPECT_EQ(
        fx.call("finalize_consumer_pdf", {{"pdfPath", fx.tmp() + "/palvatrenook-consumer-gone.pdf"},
                                          {"destinationPath", "/"},
                                          {"replaceExisting", false}}),
        rejection_code("pdf_not_found"));
    write_file(fx.path("out/palvatrenook-consumer-x.pdf"), "%PDF");
    EXPECT_EQ(
        fx.call("finalize_consumer_pdf", {{"pdfPath", fx.path("out/palvatrenook-consumer-x.pdf")},
                                          {"destinationPath", fx.path("out/A.pdf")},
                                          {"replaceExisting", false}}),
        rejection_code("invalid_consumer_temp_pdf"));
}

}  // namespace
}  // namespace pv::test
