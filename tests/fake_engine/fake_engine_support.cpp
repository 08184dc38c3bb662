#include "fake_engine_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pv::test {

std::string fake_engine_path() {
    return PV_FAKE_ENGINE_PATH;
}

PrivateTempDir::PrivateTempDir() {
    std::string pattern = "/tmp/pv-test-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    root_ = made ? made : "/tmp";
    tmp_ = root_ + "/tmp";
    ::mkdir(tmp_.c_str(), 0700);
    if (const char* old = std::getenv("TMPDIR")) {
        had_tmpdir_ = true;
        saved_tmpdir_ = old;
    }
    ::setenv("TMPDIR", tmp_.c_str(), 1);
}

PrivateTempDir::~PrivateTempDir() {
    if (had_tmpdir_) {
        ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    std::error_code ec;
    // Undo modes a test may have left (e.g. a 0000 directory) before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    if (root_ != "/tmp") std::filesystem::remove_all(root_, ec);
}

std::string write_scenario(const std::string& dir, const nlohmann::json& scenario) {
    std::string path = dir + "/scenario.json";
    std::ofstream(path) << scenario.dump();
    return path;
}

std::vector<nlohmann::json> read_record(const std::string& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

FakeEngineExecutor::FakeEngineExecutor(std::string scenario_path, std::vector<std::string> args)
    : scenario_(std::move(scenario_path)), args_(std::move(args)) {}

Result<python_runtime::ProcessSpec, python_runtime::PythonRuntimeBridgeError>
FakeEngineExecutor::process_spec(python_runtime::RuntimeCommand command) const {
    python_runtime::ProcessSpec spec;
    spec.program = fake_engine_path();
    spec.args =
        args_.empty()
            ? std::vector<std::string>{std::string(python_runtime::runtime_command_name(command))}
            : args_;
    spec.cwd = std::filesystem::path(scenario_).parent_path().string();
    spec.env = {{"PV_FAKE_ENGINE_SCENARIO", scenario_}};
    return spec;
}

}  // namespace pv::test
