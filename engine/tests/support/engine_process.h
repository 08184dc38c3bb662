// Runs the real engine executable with one sub-command and a request, and
// keeps what it wrote on each stream and how it ended.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pv::engine::testing {

struct EngineRun {
    std::string out;
    std::string err;
    int exit_code = -1;   // -1 when a signal ended it
    long max_rss_kb = 0;  // the engine's peak resident memory
    bool held = false;    // it stopped at the point run_engine_held_at named
    // The reply line parsed (null when it is not one JSON line).
    nlohmann::json reply;
};

EngineRun run_engine(const std::vector<std::string>& args, const std::string& request,
                     const std::vector<std::string>& extra_env = {});
EngineRun run_engine(const std::string& command, const nlohmann::json& request,
                     const std::vector<std::string>& extra_env = {});

// Runs a command line through the shell (poppler's and ImageMagick's tools),
// its standard error dropped; its exit status, output its standard output.
int run_command(const std::string& command_line, std::string* output = nullptr);

// As run_engine, the engine told to stop itself at the named point (a test
// build's PV_ENGINE_TEST_STOP): while it is held there, at_stop runs; then it
// goes on.
EngineRun run_engine_held_at(const std::string& command, const nlohmann::json& request,
                             const std::string& point, const std::function<void()>& at_stop);

}  // namespace pv::engine::testing
