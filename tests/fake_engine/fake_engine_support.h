// Helpers for tests that run the fake engine (tests/fake_engine/fake_engine.cpp
// documents the scenario format).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "python_runtime/python_runtime_executor.h"

namespace pv::test {

// The built fake engine executable.
std::string fake_engine_path();

// A fresh directory under the real /tmp, removed (recursively) on
// destruction; while it lives, TMPDIR points at its "tmp" sub-folder so the
// host's system temporary directory is private to the test.
class PrivateTempDir {
  public:
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    const std::string& root() const { return root_; }
    const std::string& tmp() const { return tmp_; }  // the TMPDIR given to the host

  private:
    std::string root_;
    std::string tmp_;
    std::string saved_tmpdir_;
    bool had_tmpdir_ = false;
};

// Writes `scenario` to `dir`/scenario.json and returns its path.
std::string write_scenario(const std::string& dir, const nlohmann::json& scenario);

// The lines of a record file the fake engine appended to.
std::vector<nlohmann::json> read_record(const std::string& path);

// Runs the fake engine on a scenario file, the way the production executor
// runs the packaged engine (the sub-command's name as the only argument).
class FakeEngineExecutor final : public python_runtime::PythonRuntimeExecutor {
  public:
    explicit FakeEngineExecutor(std::string scenario_path, std::vector<std::string> args = {});
    Result<python_runtime::ProcessSpec, python_runtime::PythonRuntimeBridgeError> process_spec(
        python_runtime::RuntimeCommand command) const override;

  private:
    std::string scenario_;
    std::vector<std::string> args_;  // replaces the argument list when given
};

}  // namespace pv::test
