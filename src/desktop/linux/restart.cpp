#include "desktop/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/paths.h"

namespace pv::desktop {
namespace {

std::string saved_path;
std::vector<std::string> saved_args;

}  // namespace

Status<std::string> save_restart_target(int argc, char** argv) {
    auto exe = executable_path();
    if (!exe) return fail(exe.error());
    saved_path = std::move(exe.value());
    saved_args.assign(argv, argv + argc);
    if (saved_args.empty()) saved_args.push_back(saved_path);
    return Ok{};
}

std::string exec_restart_target() {
    if (saved_path.empty()) return "no executable path was saved for the restart";
    std::vector<char*> argv;
    for (auto& arg : saved_args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(saved_path.c_str(), argv.data());
    return std::string("restart failed: ") + std::strerror(errno);
}

}  // namespace pv::desktop
