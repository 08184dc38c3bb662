#include "consumer_commands/open_path_with_default_app.h"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace pv::consumer_commands {
namespace {

// The path as an absolute path: a relative one is taken against the working
// directory, so nothing the launcher receives can read as an option.
std::string absolute_path(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* absolute = g_file_get_path(file);
    std::string result = absolute != nullptr ? absolute : path;
    g_free(absolute);
    g_object_unref(file);
    return result;
}

#ifdef PV_TEST_HOOKS
// Test builds may name a stand-in opener program; it gets the absolute path
// as its only argument and is waited for like the product's "open" tool.
std::optional<std::string> open_with_test_opener(const char* opener, const std::string& path,
                                                 const std::string& absolute) {
    const std::string program(opener);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(absolute.c_str()),
                    nullptr};
    pid_t pid = 0;
    const int spawn_error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (spawn_error != 0) return "Could not open file: " + std::string(std::strerror(spawn_error));
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0) break;
        if (errno != EINTR) return "Could not open file: " + std::string(std::strerror(errno));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "Could not open file: " + path;
    return std::nullopt;
}
#endif

}  // namespace

std::optional<std::string> open_path_with_default_app(const std::string& path) {
    struct stat st {};
    // A NUL byte would cut the path short for the system call: such a path
    // leads to no file.
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) {
        return "File not found: " + path;
    }
    const std::string absolute = absolute_path(path);
#ifdef PV_TEST_HOOKS
    if (const char* opener = std::getenv("PV_TEST_OPENER"); opener != nullptr && *opener != '\0') {
        return open_with_test_opener(opener, path, absolute);
    }
#endif
    GError* error = nullptr;
    char* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (uri == nullptr) {
        std::string reason = error != nullptr ? error->message : "invalid path";
        g_clear_error(&error);
        return "Could not open file: " + reason;
    }
    const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!launched) {
        std::string reason = error != nullptr ? error->message : "no application";
        g_clear_error(&error);
        return "Could not open file: " + reason;
    }
    return std::nullopt;
}

CommandOutcome open_file_with_default_app(const std::string& path) {
    if (auto failure = open_path_with_default_app(path)) {
        return CommandOutcome::reject_text(*failure);
    }
    return CommandOutcome::reply_null();
}

}  // namespace pv::consumer_commands
