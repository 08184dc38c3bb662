// The packaged engine itself, started the production way, against the
// host's own protocol checks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "packaged_runtime/packaged_runtime.h"
#include "python_runtime/mac_runtime_version.h"
#include "python_runtime/runner.h"
#include "python_runtime/runtime_envelope.h"

namespace rt = pv::python_runtime;
using rt::RuntimeCommand;
using K = rt::PythonRuntimeBridgeErrorKind;

namespace {

class RealEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        struct stat st {};
        if (::stat(PV_ENGINE_PATH, &st) != 0)
            GTEST_SKIP() << "engine not built: " << PV_ENGINE_PATH;
        ASSERT_TRUE(pv::register_runtime_executable(PV_ENGINE_PATH).ok());
    }
};

TEST_F(RealEngine, VersionReplyPassesTheHostChecks) {
    auto run =
        rt::run_runtime_command(rt::ProductionPythonRuntimeExecutor(), RuntimeCommand::Version);
    ASSERT_TRUE(run.ok()) << rt::bridge_error_code(run.error().kind);
    EXPECT_TRUE(run->stderr_bytes.empty());
    auto version = rt::parse_runtime_envelope<rt::MacRuntimeVersion>(
        RuntimeCommand::Version, std::move(run).value(), rt::read_mac_runtime_version);
    ASSERT_TRUE(version.ok()) << rt::bridge_error_code(version.error().kind);
    EXPECT_TRUE(rt::accept_mac_runtime_version(*version));
}

TEST_F(RealEngine, FailingSubCommandsAnswerAValidErrorAndNothingOnStderr) {
    // Each sub-command but "version" given a request it must refuse.
    for (auto command : {RuntimeCommand::ExtractConsumer, RuntimeCommand::RenderConsumerPdf,
                         RuntimeCommand::DeliverConsumerExport,
                         RuntimeCommand::CreateConsumerShareZip, RuntimeCommand::InspectIosBackups,
                         RuntimeCommand::Extract, RuntimeCommand::InspectWhatsappAndroidExport}) {
        SCOPED_TRACE(std::string(rt::runtime_command_name(command)));
        auto run = rt::run_runtime_command(rt::ProductionPythonRuntimeExecutor(), command,
                                           [] { return std::string(R"({"unexpected":[1]})"); });
        ASSERT_TRUE(run.ok()) << rt::bridge_error_code(run.error().kind);
        EXPECT_EQ(run->stderr_bytes, "");
        auto any = [](const pv::strict_json::Value&) -> pv::Result<int, std::string> { return 0; };
        auto parsed = rt::parse_runtime_envelope<int>(command, std::move(run).value(), any);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().kind, rt::runtime_command_info(command).reported_failure_kind);
        ASSERT_TRUE(parsed.error().runtime_error.has_value());
        EXPECT_TRUE(rt::validate_runtime_error(*parsed.error().runtime_error));
    }
}

}  // namespace
