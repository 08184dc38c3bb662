// The real engine's "version" answer as the host's handshake reads it: the
// host accepts it, and it names the version the build declares.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/strict_json.h"
#include "python_runtime/mac_runtime_version.h"

namespace {

std::string engine_stdout(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(EngineVersion, the_host_accepts_the_engine_built_beside_it) {
    const std::string line = engine_stdout(std::string("'") + PV_ENGINE_PATH + "' version");
    // The reply is one line; its newline is framing, not part of the value.
    pv::strict_json::ReadLimits limits;
    limits.allow_trailing_whitespace = true;
    auto envelope = pv::strict_json::parse(line, limits);
    ASSERT_TRUE(envelope) << line;
    const pv::strict_json::Value* result = envelope->find("result");
    ASSERT_NE(result, nullptr) << line;
    auto version = pv::python_runtime::read_mac_runtime_version(*result);
    ASSERT_TRUE(version) << version.error();
    EXPECT_TRUE(pv::python_runtime::accept_mac_runtime_version(*version)) << line;
    EXPECT_EQ(version->engine_version, PV_PROJECT_VERSION);
}

}  // namespace
