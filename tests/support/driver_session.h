// Runs build/bin/pv-command-driver with input lines and collects what it
// printed, for tests that drive the real dispatcher and command bodies.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pv::test {

struct ProcessRun {
    std::vector<std::string> stdout_lines;
    std::string stderr_text;
    int exit_status = -1;  // the exit code, or 128 + signal
};

// Runs `program` with `args`, feeding `input` on stdin; `environment` entries
// are added to (or replace in) the test's own environment.
ProcessRun run_process(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input,
                       const std::map<std::string, std::string>& environment = {});

// The command driver in the build's tool folder.
std::string command_driver_path();

// Runs the driver with one input line per entry of `lines`.
ProcessRun run_driver(const std::vector<std::string>& lines,
                      const std::vector<std::string>& args = {},
                      const std::map<std::string, std::string>& environment = {});

}  // namespace pv::test
