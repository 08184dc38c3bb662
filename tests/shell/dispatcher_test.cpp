// The dispatcher and the lease commands through the real command driver.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "driver_session.h"

namespace pv {
namespace {

using nlohmann::json;

std::vector<json> answers(const std::vector<std::string>& lines,
                          const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"--engine", "/bin/true"};
    args.insert(args.end(), options.begin(), options.end());
    auto run = test::run_driver(lines, args);
    EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
    std::vector<json> parsed;
    for (const auto& line : run.stdout_lines) parsed.push_back(json::parse(line));
    return parsed;
}

json rejection_text(const json& answer) {
    EXPECT_TRUE(answer.contains("rejection")) << answer.dump();
    return answer.value("rejection", json());
}

TEST(Dispatcher, ServiceEnvironmentPerBuild) {
    struct Case {
        std::vector<std::string> options;
        std::string reply;
    };
    const Case cases[] = {
        {{}, R"({"environment":"production","is_staging":false})"},
        {{"--environment", "staging"},
         R"({"environment":"staging","is_staging":true,"label":"STAGING DEMO"})"},
        {{"--environment", "staging-experimental"},
         R"({"environment":"staging-experimental","is_staging":true,"label":"STAGING DEMO"})"},
    };
    for (const Case& c : cases) {
        auto run = test::run_driver({"get_service_environment {}"}, [&] {
            std::vector<std::string> args{"--engine", "/bin/true"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            return args;
        }());
        ASSERT_EQ(run.stdout_lines.size(), 1u) << run.stderr_text;
        // Byte for byte: key order and the absent label matter.
        EXPECT_EQ(run.stdout_lines[0], R"({"reply":)" + c.reply + "}");
    }
}

TEST(Dispatcher, NamesMatchWholeAndByteForByte) {
    auto got = answers({
        "Get_Service_Environment {}",
        R"(["get_service_environment ", {}])",
        "no_such_command {}",
        R"(["get_service_environment", {"unexpected": [1, 2], "extra": null}])",
    });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], json({{"declined", true}}));
    EXPECT_EQ(got[1], json({{"declined", true}}));
    EXPECT_EQ(got[2], json({{"declined", true}}));
    EXPECT_EQ(got[3]["reply"]["environment"], "production");
}

TEST(Dispatcher, ArgumentsAreReadByKeyAndTypeBeforeTheBody) {
    struct Case {
        std::string line;
        std::string must_mention;  // the key the rejection text names
    };
    const Case cases[] = {
        {R"(generate_consumer_pdf {"bundleDir":"/x","orderMode":3})", "orderMode"},
        {R"(generate_consumer_pdf {"orderMode":"by_date"})", "bundleDir"},
        {R"(deliver_consumer_export {"bundleDir":"/a","pdfPath":"/b","outputParent":"/c","pdfFilename":"d.pdf"})",
         "makeZip"},
        {R"(deliver_consumer_export {"bundleDir":"/a","pdfPath":"/b","outputParent":"/c","pdfFilename":"d.pdf","makeZip":"true"})",
         "makeZip"},
        {R"(finish_update_protected_workflow {"leaseId":null})", "leaseId"},
        {R"(finish_update_protected_workflow {"leaseId":1})", "leaseId"},
        {R"(record_product_success_event {"eventType":5})", "eventType"},
        {R"(finalize_consumer_pdf {"pdfPath":"/a","destinationPath":"/b","replaceExisting":null})",
         "replaceExisting"},
        {R"(detect_ios_backups_in_root {"root":"/a","root":"/b"})", "root"},
        {"!raw detect_ios_backups_in_root", "root"},
        {R"(run_consumer_extraction {"request":[]})", "request"},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(c.line);
    auto got = answers(lines);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const json text = rejection_text(got[i]);
        ASSERT_TRUE(text.is_string()) << cases[i].line;
        EXPECT_NE(text.get<std::string>().find(cases[i].must_mention), std::string::npos)
            << cases[i].line << " -> " << text;
    }
}

// The processor time of the runs started in one scope (each child counts
// its own from zero): a run that overruns it is ended by SIGXCPU.
class CpuTimeCap {
  public:
    explicit CpuTimeCap(rlim_t seconds) {
        ::getrlimit(RLIMIT_CPU, &saved_);
        rlimit cap = saved_;
        cap.rlim_cur = std::min(seconds, saved_.rlim_max);
        ::setrlimit(RLIMIT_CPU, &cap);
    }
    ~CpuTimeCap() { ::setrlimit(RLIMIT_CPU, &saved_); }
    CpuTimeCap(const CpuTimeCap&) = delete;
    CpuTimeCap& operator=(const CpuTimeCap&) = delete;

  private:
    rlimit saved_{};
};

// Arguments cost what their size costs to read, however they are made: a
// request of 200,000 keys it does not define (in the record and in the
// channel selection) and a value nested 200,000 deep are answered well within
// a processor budget that a reading growing with the square of the keys
// overruns many times (such a reading took 40 s for 100,000 keys, on the
// window's event-loop thread for run_extraction).
TEST(Dispatcher, ArgumentsAreReadAtACostThatGrowsWithTheirSize) {
    const json no_channel = {{"sms_ios", false},
                             {"sms_android", false},
                             {"whatsapp_ios_direct", false},
                             {"whatsapp_ios_group", false},
                             {"whatsapp_android_export", false}};
    auto with_keys = [](json object, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) object["unknown_" + std::to_string(i)] = i;
        return object;
    };
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    const std::vector<std::string> lines = {
        "run_extraction " +
            json{{"request", with_keys({{"channels", no_channel}}, 200'000)}}.dump(),
        "run_extraction " +
            json{{"request", {{"channels", with_keys(no_channel, 200'000)}}}}.dump(),
        R"(generate_consumer_pdf {"bundleDir":"/x","orderMode":)" + deep + "}",
    };
    test::ProcessRun run;
    {
        CpuTimeCap cap(20);
        // A driver ended by the cap stops reading its input: writing the
        // rest then fails instead of ending this test.
        auto* const saved_pipe = ::signal(SIGPIPE, SIG_IGN);
        run = test::run_driver(lines, {"--engine", "/bin/true"});
        ::signal(SIGPIPE, saved_pipe);
    }
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_EQ(run.stdout_lines.size(), lines.size());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(json::parse(run.stdout_lines[i])["reply"]["error"],
                  "Choose at least one message type.");
    }
    const json text = rejection_text(json::parse(run.stdout_lines[2]));
    EXPECT_NE(text.get<std::string>().find("nested deeper than"), std::string::npos) << text;
}

TEST(Dispatcher, ProductSuccessEventAnswersNullForAnyText) {
    auto got = answers({
        R"(record_product_success_event {"eventType":"consumer_pdf_created"})",
        R"(record_product_success_event {"eventType":"something_else"})",
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], json({{"reply", nullptr}}));
    EXPECT_EQ(got[1], json({{"reply", nullptr}}));
}

TEST(WorkflowLeaseCommands, NumbersAndFinishIds) {
    std::vector<std::string> lines{
        "begin_update_protected_workflow {}",
        "begin_update_protected_workflow {}",
        "begin_update_protected_workflow {\"ignored\":true}",
        R"(finish_update_protected_workflow {"leaseId":"2"})",
        R"(finish_update_protected_workflow {"leaseId":"+2"})",
    };
    const char* unknown_ids[] = {"0", "", "+", "-1", " 1", "1 ", "1.0", "18446744073709551616"};
    for (const char* id : unknown_ids) {
        lines.push_back("finish_update_protected_workflow " + json({{"leaseId", id}}).dump());
    }
    lines.push_back(R"(finish_update_protected_workflow {"leaseId":"0003"})");
    auto got = answers(lines);
    ASSERT_EQ(got.size(), lines.size());
    EXPECT_EQ(got[0], json({{"reply", "1"}}));
    EXPECT_EQ(got[1], json({{"reply", "2"}}));
    EXPECT_EQ(got[2], json({{"reply", "3"}}));
    EXPECT_EQ(got[3], json({{"reply", nullptr}}));
    EXPECT_EQ(got[4], json({{"rejection", "unknown_workflow_lease"}}));
    for (size_t i = 0; i < std::size(unknown_ids); ++i) {
        EXPECT_EQ(got[5 + i], json({{"rejection", "unknown_workflow_lease"}})) << unknown_ids[i];
    }
    EXPECT_EQ(got.back(), json({{"reply", nullptr}}));
}

TEST(WorkflowLeaseCommands, PoisonedLocks) {
    auto got = answers({
        "begin_update_protected_workflow {}",
        "!poison-gate",
        "begin_update_protected_workflow {}",
        R"(finish_update_protected_workflow {"leaseId":"1"})",
        "!poison-leases",
        R"(finish_update_protected_workflow {"leaseId":"1"})",
        "begin_update_protected_workflow {}",
    });
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], json({{"reply", "1"}}));
    EXPECT_EQ(got[1], json({{"rejection", "update_gate_unavailable"}}));
    EXPECT_EQ(got[2], json({{"reply", nullptr}}));
    EXPECT_EQ(got[3], json({{"rejection", "update_gate_unavailable"}}));
    EXPECT_EQ(got[4], json({{"rejection", "update_gate_unavailable"}}));
}

TEST(WorkflowLeaseCommands, BeginDuringInstallationSpendsNoNumber) {
    auto got = answers({
        "begin_update_protected_workflow {}",
        R"(finish_update_protected_workflow {"leaseId":"1"})",
        "!hold-installation",
        "begin_update_protected_workflow {}",
        "!release-installation",
        "begin_update_protected_workflow {}",
        "!hold-installation",
    });
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], json({{"reply", "1"}}));
    EXPECT_EQ(got[2], json({{"installation_held", true}}));
    EXPECT_EQ(got[3], json({{"rejection", "update_installation_reserved"}}));
    EXPECT_EQ(got[4], json({{"reply", "2"}}));
    // The held lease keeps its permit: no installation can start.
    EXPECT_EQ(got[5], json({{"installation_held", false}}));
}

TEST(WorkflowLeaseCommands, ExhaustedLeaseNumbers) {
    auto got = answers({"!last-lease 18446744073709551615", "begin_update_protected_workflow {}"});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], json({{"rejection", "update_gate_unavailable"}}));
}

}  // namespace
}  // namespace pv
