// A scratch folder per test that also serves as the system temporary
// directory of the driver, a fake-engine scenario, and one-call helpers
// around the command driver.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pv::test {

class WorkflowFixture {
  public:
    WorkflowFixture();
    ~WorkflowFixture();
    WorkflowFixture(const WorkflowFixture&) = delete;
    WorkflowFixture& operator=(const WorkflowFixture&) = delete;

    // The scratch folder (canonical); the driver's TMPDIR is its "tmp".
    const std::string& root() const { return root_; }
    std::string tmp() const { return root_ + "/tmp"; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // Every sub-command's steps; written before each driver run.
    nlohmann::json scenario = nlohmann::json::object();
    std::map<std::string, std::string> environment;
    // The engine the driver runs: the fake engine unless a test names the
    // real one.
    std::string engine;

    // One line per input line; each parsed.
    std::vector<nlohmann::json> run(const std::vector<std::string>& lines);
    // A single call: `command` with `args`; its answer line.
    nlohmann::json call(const std::string& command, const nlohmann::json& args);
    // The engine runs recorded so far (argv, cwd, stdin).
    std::vector<nlohmann::json> engine_runs() const;

  private:
    std::string root_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
void make_dirs(const std::string& path);
void make_symlink(const std::string& target, const std::string& link);
bool exists_no_follow(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> list_dir(const std::string& path);

// Engine reply lines.
std::string ok_reply(const std::string& command, const nlohmann::json& result);
std::string error_reply(const std::string& command, const std::string& code);
// A fake-engine step answering `reply` with exit code `exit_code`.
nlohmann::json step(const std::string& reply, int exit_code = 0);

// A fake-engine render step that writes a PDF at `pdf_path` and answers it.
nlohmann::json rendering_step(const std::string& pdf_path);
// A generate_consumer_pdf line for the fake engine (any stage name will do).
std::string generate_line();

nlohmann::json rejection_code(const std::string& code);

}  // namespace pv::test
